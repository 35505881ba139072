import { FolderOpen } from "lucide-react";
import { type ReactNode, useId, useState } from "react";
import { failureText, invoke } from "../bridge/bridge";
import type { PlainCommand } from "../bridge/commands";
import { PartBoundary } from "../components/page-error";
import { Button } from "../components/ui/button";
import { Checkbox } from "../components/ui/checkbox";
import { formatDayMonth } from "../lib/format";
import { formatDownload, isTracking } from "../lib/site";
import type { Settings, Status, UpdateInfo } from "../lib/types";
import type { GamesView } from "./games-store";
import { useSettingsStore } from "./hooks";
import { GamesSection } from "./plugin";
import type { UpdateView } from "./update-store";
import { Card, CardHeader, CardTitle, ErrorLine, LinkCard, PageColumn, SiteLink } from "./widgets";

/** How long ago a time was: "just now", "5 min ago", "3 h ago", else its day ("5 Mar"). */
export function relativeTime(time: string, now: number = Date.now()): string {
  const then = Date.parse(time);
  if (Number.isNaN(then)) return "";
  const seconds = Math.max(0, Math.round((now - then) / 1000));
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.round(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.round(seconds / 3600)} h ago`;
  return formatDayMonth(new Date(then));
}

/** The update's state as a sentence for the Updates card. */
export function updateStateText(info: UpdateInfo | null): string {
  switch (info?.state) {
    case "idle":
      return "Quobe looks for new versions by itself and asks before installing one.";
    case "checking":
      return "Looking for a new version…";
    case "up_to_date":
      return "That's the newest version.";
    case "available":
      return `Version ${info.version} is ready to install.`;
    case "downloading":
      return `Downloading ${formatDownload(info.downloaded, info.total)}…`;
    case "installing":
      return "Installing. Quobe restarts in a moment.";
    case "failed":
      return "The last attempt didn't work.";
    default:
      return "";
  }
}

/** What the testing-site section says under its switch. */
export function testingLine(testing: NonNullable<Status["testing"]>, now: number = Date.now()): string {
  if (!testing.on) return "Off: nothing goes to the testing site.";
  if (testing.problem) {
    const waiting =
      testing.queued === 1
        ? " 1 job waits here for up to 3 days."
        : testing.queued > 1
          ? ` ${testing.queued} jobs wait here for up to 3 days.`
          : "";
    return `Testing site: ${testing.problem}.${waiting}`;
  }
  if (testing.last_sent_at) {
    const when = relativeTime(testing.last_sent_at, now);
    return when ? `Testing site: last sent ${when}.` : "Testing site: last sent.";
  }
  return "Testing site: nothing sent yet.";
}

type Setter = "setStartAtLogin" | "setJobNotifications" | "setDiscordStatus" | "setTestingCopy";

interface SwitchSectionProps {
  title: string;
  label: string;
  /** The line under the label; it may depend on the settings this section read. */
  hint: string | ((settings: Settings | null) => string);
  /** Whether the switch is on, from the settings this section read (null until they arrive). */
  checked(settings: Settings | null): boolean;
  setter: Setter;
  /** The section shows nothing (it still reads the settings, as every section does). */
  hidden?(settings: Settings | null): boolean;
  /** Under the hint; it may depend on the settings this section read. */
  children?: ReactNode | ((settings: Settings | null) => ReactNode);
}

/** A card with one setting, saved through its own store as soon as it changes; it breaks alone,
 *  should it fail to draw. */
function SwitchSection(props: SwitchSectionProps) {
  return (
    <PartBoundary>
      <SwitchCard {...props} />
    </PartBoundary>
  );
}

function SwitchCard({ title, label, hint, checked, setter, hidden, children }: SwitchSectionProps) {
  const { settings, error, saving, store } = useSettingsStore();
  const id = useId();
  if (hidden?.(settings)) return null;
  return (
    <Card className="grid gap-3">
      <CardTitle>{title}</CardTitle>
      <div className="flex items-start gap-3">
        <Checkbox
          id={id}
          nativeButton
          render={<button type="button" />}
          className="mt-0.5"
          checked={checked(settings)}
          disabled={!settings || saving}
          aria-describedby={`${id}-hint`}
          onCheckedChange={(next) => store[setter](next)}
        />
        <div className="grid gap-1">
          <label htmlFor={id} className="text-sm font-medium">
            {label}
          </label>
          <p id={`${id}-hint`} className="text-sm text-muted-foreground">
            {typeof hint === "function" ? hint(settings) : hint}
          </p>
          {typeof children === "function" ? children(settings) : children}
        </div>
      </div>
      {error && <ErrorLine>{error}</ErrorLine>}
    </Card>
  );
}

function TestingSection({ status }: { status: Status }) {
  const testing = status.testing;
  return (
    <SwitchSection
      title="Testing site"
      label="Also send to the testing site"
      hint="You're a Quobe tester. Every job and your position still go to Quobe as always, and a copy goes to the testing site, so you can try new things there with your own drives. A slow or broken testing site never holds up the real one."
      // Follows the status: the switch turns when the tracker publishes the change.
      checked={() => testing?.on ?? false}
      setter="setTestingCopy"
      hidden={() => !testing}
    >
      {testing && (
        <p aria-live="polite" className="text-xs text-muted-foreground">
          {testingLine(testing)}
        </p>
      )}
    </SwitchSection>
  );
}

interface UpdatesSectionProps extends Pick<UpdateView, "info" | "error" | "check" | "install"> {
  status: Status;
}

function UpdatesSection({ status, info, error, check, install }: UpdatesSectionProps) {
  const state = info?.state;
  const tracking = isTracking(status);
  return (
    <Card className="grid gap-4">
      <CardHeader
        title="Updates"
        action={
          info?.state === "available" ? (
            <Button disabled={tracking} onClick={install}>
              Install and restart
            </Button>
          ) : (
            <Button
              variant="outline"
              disabled={!info || state === "checking" || state === "downloading" || state === "installing"}
              onClick={check}
            >
              {state === "checking" ? "Checking…" : "Check for updates"}
            </Button>
          )
        }
      >
        <p className="text-sm text-muted-foreground">
          {info && `You have Quobe ${info.current_version}. `}
          {updateStateText(info)}
        </p>
      </CardHeader>
      {info?.state === "available" && info.notes && (
        <div className="grid gap-1 border-t pt-4">
          <h3 className="text-sm font-semibold">What's new in {info.version}</h3>
          <p className="text-sm whitespace-pre-line text-muted-foreground">{info.notes}</p>
        </div>
      )}
      {info?.state === "available" && tracking && (
        <p className="text-sm text-muted-foreground">
          Installing restarts Quobe, so it waits until you finish the delivery you're on.
        </p>
      )}
      {error ? <ErrorLine>{error}</ErrorLine> : info?.state === "failed" && <ErrorLine>{info.message}</ErrorLine>}
    </Card>
  );
}

function LogSection() {
  const [error, setError] = useState<string | null>(null);
  const open = () => {
    setError(null);
    invoke("open_log_folder").catch((failure) => setError(failureText(failure)));
  };
  return (
    <Card className="grid gap-4">
      <CardHeader
        title="Log"
        action={
          <Button variant="outline" onClick={open}>
            <FolderOpen aria-hidden="true" />
            Open log folder
          </Button>
        }
      >
        <p className="text-sm text-muted-foreground">
          Quobe writes down what it did on this PC in a small text file, tracker.log: the game it found, each job it
          started and finished, and whether the upload worked. If a job didn't count, send that file along when you ask
          for help. It holds no login details.
        </p>
      </CardHeader>
      {error && <ErrorLine>{error}</ErrorLine>}
    </Card>
  );
}

// Not awaited: the tracker ends, and a failure would have nowhere to show.
const quit = () => void invoke("quit").catch(() => {});

const STARTUP_HINT =
  "Quobe starts in the tray when you sign in, without opening this window, so a delivery is never missed because it wasn't running.";
// Without a tray host the window is the only way in, so it is never hidden (the shell minimises it).
const NO_TRAY_HINT =
  "This desktop has no system tray, so this window stands in for Quobe's icon: when you log in Quobe starts with it minimised, and closing it minimises it while Quobe keeps tracking. Once a system tray appears, Quobe moves into it. To stop Quobe, quit it here.";

export interface SettingsPageProps {
  status: Status;
  games: GamesView;
  busy: boolean;
  run(command: PlainCommand): unknown;
  updates: UpdateView;
}

export function SettingsPage({ status, games, busy, run, updates }: SettingsPageProps) {
  // Each card breaks alone, should a value fail to draw; the account's text alone, so that its
  // button to unlink stays.
  return (
    <PageColumn>
      <h1 className="text-2xl font-semibold">Settings</h1>
      {status.linked ? (
        <Card>
          <CardHeader
            title="Account"
            action={
              <Button variant="destructive" disabled={busy} onClick={() => run("unlink")}>
                Unlink this tracker
              </Button>
            }
          >
            <PartBoundary retry={status.driver_name}>
              <p className="text-sm text-muted-foreground">
                Logging jobs for <span className="font-semibold text-foreground">{status.driver_name}</span>.
                Unlinking stops uploads from this PC; jobs already sent stay on your profile.
              </p>
            </PartBoundary>
            <SiteLink path="/dashboard" className="mt-1 text-sm">
              Linked trackers on your dashboard
            </SiteLink>
          </CardHeader>
        </Card>
      ) : (
        <PartBoundary>
          <LinkCard status={status} busy={busy} run={run} />
        </PartBoundary>
      )}
      <PartBoundary retry={games.report}>
        <GamesSection games={games} />
      </PartBoundary>
      <SwitchSection
        title="Startup"
        label="Start Quobe when you log in"
        hint={(settings) => (settings?.tray_available === false ? NO_TRAY_HINT : STARTUP_HINT)}
        checked={(settings) => settings?.start_at_login ?? false}
        setter="setStartAtLogin"
        hidden={(settings) => settings?.start_at_login_supported === false}
      >
        {(settings) =>
          // Without a tray there is no icon menu to quit from.
          settings?.tray_available === false && (
            <Button variant="outline" className="mt-2 justify-self-start" onClick={quit}>
              Quit Quobe
            </Button>
          )
        }
      </SwitchSection>
      <SwitchSection
        title="Notifications"
        label="Show a popup when a job reaches Quobe"
        hint="A small Quobe card at the bottom right: delivered, a new rank, or flagged and why. It never takes the keyboard or mouse from the game. With the game in fullscreen your desktop may keep the game in front of it; in a window it shows."
        checked={(settings) => settings?.job_notifications ?? true}
        setter="setJobNotifications"
      />
      <SwitchSection
        title="Discord"
        label="Show what I'm driving on my Discord profile"
        hint="While ETS2 or ATS runs, your Discord status shows the route and how far you are, with a button to join your company (or to your Quobe profile) and one to get Quobe. It goes straight to the Discord app on this PC and clears when the game closes. Discord's own setting to share your activity has to be on too."
        checked={(settings) => settings?.discord_status ?? true}
        setter="setDiscordStatus"
      />
      <PartBoundary retry={status.testing}>
        <TestingSection status={status} />
      </PartBoundary>
      <PartBoundary retry={updates.info}>
        <UpdatesSection
          status={status}
          info={updates.info}
          error={updates.error}
          check={updates.check}
          install={updates.install}
        />
      </PartBoundary>
      <PartBoundary>
        <LogSection />
      </PartBoundary>
    </PageColumn>
  );
}
