import { ArrowUpRight } from "lucide-react";
import type { ComponentProps, ReactNode } from "react";
import type { PlainCommand } from "../bridge/commands";
import { Button } from "../components/ui/button";
import { cn } from "../lib/cn";
import { openSite, openUrl } from "../lib/site";
import type { FlagInfo, Status } from "../lib/types";

/** The centred column of a page of the main window, at most 768 px wide. Its one column is never
 *  wider than the window, whatever the widest word in it. */
export function PageColumn({ className, ...props }: ComponentProps<"div">) {
  return <div className={cn("mx-auto grid max-w-3xl grid-cols-1 gap-4", className)} {...props} />;
}

/** A bordered card of the main window's pages. */
export function Card({ className, ...props }: ComponentProps<"section">) {
  return <section className={cn("rounded-xl border bg-card p-5", className)} {...props} />;
}

export function CardTitle({ className, ...props }: ComponentProps<"h2">) {
  return <h2 className={cn("text-base font-semibold", className)} {...props} />;
}

/** A card's title with its text under it and, beside them, its button (below on narrow widths). */
export function CardHeader({ title, action, children }: { title: ReactNode; action?: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-4">
      <div className="grid min-w-0 flex-1 basis-72 justify-items-start gap-1">
        <CardTitle>{title}</CardTitle>
        {children}
      </div>
      {action}
    </div>
  );
}

/** A line that says what went wrong, read out as soon as it appears. */
export function ErrorLine({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <p role="alert" className={cn("text-sm whitespace-pre-line text-destructive", className)}>
      {children}
    </p>
  );
}

/** A text button that opens a page of the Quobe website. */
export function SiteLink({ path, className, children }: { path: string; className?: string; children: ReactNode }) {
  return (
    <button
      type="button"
      className={cn(
        "inline-flex items-center gap-1 rounded-sm font-medium text-signal-ink hover:underline hover:underline-offset-2",
        className,
      )}
      onClick={() => openSite(path).catch(() => {})}
    >
      {children}
      <ArrowUpRight aria-hidden="true" className="size-3.5 shrink-0" />
    </button>
  );
}

/** Why a job is held for review, what happens next and what the driver can do. The flags of
 *  the History come from the web service as they are: any of their keys may be missing. */
export function FlagDetails({ flag, className }: { flag: Partial<FlagInfo>; className?: string }) {
  const notes = Array.isArray(flag.notes) ? flag.notes : [];
  return (
    <div className={cn("grid gap-1 text-sm whitespace-pre-line", className)}>
      {notes.map((note, i) => (
        <p key={i} className="text-destructive">
          {note}
        </p>
      ))}
      {flag.next && <p className="text-muted-foreground">{flag.next}</p>}
      {flag.fix && <p className="font-medium text-foreground">{flag.fix}</p>}
    </div>
  );
}

export interface LinkCardProps {
  status: Pick<Status, "pairing">;
  busy: boolean;
  run(command: PlainCommand): unknown;
}

/** Linking the tracker to the player's account: the button that starts it, then the code to
 *  compare in the browser. When no browser could be opened, the page's address is shown too, to
 *  type into a browser anywhere. It changes form only with the status the tracker publishes. */
export function LinkCard({ status, busy, run }: LinkCardProps) {
  const pairing = status.pairing;
  return (
    <Card className="grid gap-3 border-primary">
      {pairing ? (
        <>
          <CardTitle>Check the code in your browser</CardTitle>
          {pairing.open_failed ? (
            <>
              <p className="text-sm text-muted-foreground">
                Quobe couldn't open your browser. Go to this address in a browser on this PC or on another device:
              </p>
              <p className="font-mono text-sm font-medium break-all select-text">{pairing.verification_url}</p>
              <p className="text-sm text-muted-foreground">If the page shows this code, choose "Link tracker" there.</p>
            </>
          ) : (
            <p className="text-sm text-muted-foreground">
              Quobe opened in your browser. If it shows this code, choose "Link tracker" there.
            </p>
          )}
          <p className="font-mono text-3xl font-semibold tracking-[0.18em] tabular select-text">{pairing.user_code}</p>
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" size="sm" onClick={() => openUrl(pairing.verification_url)}>
              Open the page again
            </Button>
            <Button variant="ghost" size="sm" onClick={() => run("cancel_link")}>
              Cancel
            </Button>
          </div>
        </>
      ) : (
        <>
          <CardTitle>Link this tracker to your account</CardTitle>
          <p className="text-sm text-muted-foreground">
            Your deliveries are saved to Quobe once it is linked. Until then they wait on this PC.
          </p>
          <div>
            <Button disabled={busy} onClick={() => run("start_link")}>
              Link account
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}
