import { ArrowRight, ArrowUpRight, Trophy } from "lucide-react";
import { useState, type ReactNode } from "react";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "../components/ui/alert-dialog";
import { Button } from "../components/ui/button";
import { Checkbox } from "../components/ui/checkbox";
import { GameBadge } from "../components/ui/game-badge";
import { Logo } from "../components/ui/logo";
import { Skeleton } from "../components/ui/skeleton";
import {
  cargoLines,
  formatGallons,
  formatKm,
  formatLitres,
  formatMiles,
  formatMoney,
  formatMph,
  formatPassengers,
  formatPercent,
  fuelEconomy,
} from "../lib/format";

// The main window shows this until its own page is built: every shared component in its states,
// so that a screenshot shows the design system at a glance.

const SWATCHES = [
  "background",
  "card",
  "secondary",
  "border",
  "input",
  "control-border",
  "muted-foreground",
  "foreground",
  "primary",
  "signal-ink",
  "success",
  "success-bg",
  "destructive",
  "game-ets2",
  "game-ets2-bg",
  "game-ats",
  "game-ats-bg",
  "night",
] as const;

const SWATCH_CLASS: Record<(typeof SWATCHES)[number], string> = {
  background: "bg-background",
  card: "bg-card",
  secondary: "bg-secondary",
  border: "bg-border",
  input: "bg-input",
  "control-border": "bg-control-border",
  "muted-foreground": "bg-muted-foreground",
  foreground: "bg-foreground",
  primary: "bg-primary",
  "signal-ink": "bg-signal-ink",
  success: "bg-success",
  "success-bg": "bg-success-bg",
  destructive: "bg-destructive",
  "game-ets2": "bg-game-ets2",
  "game-ets2-bg": "bg-game-ets2-bg",
  "game-ats": "bg-game-ats",
  "game-ats-bg": "bg-game-ats-bg",
  night: "bg-night",
};

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="grid gap-3 rounded-xl border bg-card p-4">
      <h2 className="text-sm font-semibold text-muted-foreground">{title}</h2>
      {children}
    </section>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-4">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="tabular font-medium">{value}</dd>
    </div>
  );
}

export function Gallery() {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [checked, setChecked] = useState(true);
  const economy = fuelEconomy(30, 400);

  return (
    <div className="h-full overflow-y-auto p-6">
      <div className="mx-auto grid max-w-5xl gap-4">
        <header className="flex items-center gap-3">
          <Logo className="size-10" />
          <div>
            <h1 className="text-2xl font-bold">Quobe</h1>
            <p className="text-sm text-muted-foreground">Design system</p>
          </div>
        </header>

        <div className="grid grid-cols-2 gap-4">
          <Section title="Buttons">
            <div className="flex flex-wrap gap-2">
              <Button>
                Link account <ArrowRight />
              </Button>
              <Button variant="outline">Open the page again</Button>
              <Button variant="ghost">Quit Quobe</Button>
              <Button variant="destructive">Unlink this tracker</Button>
            </div>
            <div className="flex flex-wrap items-center gap-2">
              <Button size="sm">
                <Trophy /> Install and restart
              </Button>
              <Button size="sm" variant="outline">
                Dashboard <ArrowUpRight />
              </Button>
              <Button size="sm" variant="ghost">
                Cancel
              </Button>
              <Button size="sm" disabled>
                Send now
              </Button>
            </div>
          </Section>

          <Section title="Controls">
            <div className="flex flex-wrap items-center gap-6 text-sm">
              <label className="flex items-center gap-2">
                <Checkbox checked={checked} onCheckedChange={setChecked} /> Job notifications
              </label>
              <label className="flex items-center gap-2">
                <Checkbox /> Discord status
              </label>
              <label className="flex items-center gap-2 text-muted-foreground">
                <Checkbox disabled defaultChecked /> Start with Linux
              </label>
            </div>
            <div className="flex items-center gap-2">
              <GameBadge game="ETS2" />
              <GameBadge game="ATS" />
              <Button size="sm" variant="outline" className="ml-auto" onClick={() => setDialogOpen(true)}>
                Open dialog
              </Button>
            </div>
            <div className="grid gap-2">
              <Skeleton className="h-4 w-2/3" />
              <Skeleton className="h-4 w-1/2" />
            </div>
          </Section>

          <Section title="Type">
            <h1 className="text-3xl font-bold">Rotterdam to Łódź</h1>
            <h3 className="text-lg font-semibold">Kraków, Gdańsk, Plzeň, Győr</h3>
            <p className="text-sm">
              Your deliveries are saved to Quobe once it is linked. Until then they wait on this PC.{" "}
              <span className="text-signal-ink">Tiếng Việt: Hà Nội, Đà Nẵng.</span>
            </p>
            <p className="text-sm text-success">Linked, all sent</p>
            <p className="text-sm text-destructive">Can't reach Quobe, 3 waiting</p>
          </Section>

          <Section title="Figures">
            <dl className="grid grid-cols-2 gap-x-6 gap-y-1 text-sm">
              <Figure label="Distance" value={formatKm(12345.6)} />
              <Figure label="In miles" value={formatMiles(1204)} />
              <Figure label="Income" value={formatMoney(12500, "ets2")} />
              <Figure label="Income" value={formatMoney(3200, "ats")} />
              <Figure label="Speed" value={formatMph(88)} />
              <Figure label="Damage" value={formatPercent(0.035)} />
              <Figure label="Fuel" value={formatLitres(1234.6)} />
              <Figure label="Fuel" value={formatGallons(99)} />
              <Figure label="Economy" value={economy?.litresPer100Km ?? "–"} />
              <Figure label="Economy" value={economy?.mpg ?? "–"} />
              <Figure label="Coach" value={formatPassengers(42)} />
              <Figure label="Cargo" value={cargoLines({ kind: "cargo", cargo: "Steel coils", cargo_mass_kg: 18500 })[0]} />
            </dl>
          </Section>
        </div>

        <Section title="Colours">
          <div className="grid grid-cols-9 gap-2">
            {SWATCHES.map((name) => (
              <div key={name} className="grid gap-1">
                <div className={`h-8 rounded-md border ${SWATCH_CLASS[name]}`} />
                <span className="truncate text-[11px] text-muted-foreground">{name}</span>
              </div>
            ))}
          </div>
        </Section>
      </div>

      <AlertDialog open={dialogOpen} onOpenChange={setDialogOpen}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Quobe keeps running in the tray</AlertDialogTitle>
            <AlertDialogDescription>
              Closing this window does not stop tracking. Quobe stays in the system tray and keeps logging your
              deliveries.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button variant="ghost" onClick={() => setDialogOpen(false)}>
              Quit Quobe
            </Button>
            <Button onClick={() => setDialogOpen(false)}>Close to tray</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
