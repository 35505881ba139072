import { ArrowUpRight, RotateCw } from "lucide-react";
import type { PlainCommand } from "../bridge/commands";
import { Button } from "../components/ui/button";
import { GameBadge } from "../components/ui/game-badge";
import { Route } from "../components/ui/route";
import { Skeleton } from "../components/ui/skeleton";
import { cn } from "../lib/cn";
import { formatDay, formatDistance, formatMoney, formatPassengers } from "../lib/format";
import { openSite, sitePath } from "../lib/site";
import type { RecentJob, Status } from "../lib/types";
import type { SummaryView } from "./summary-store";
import { Card, CardTitle, FlagDetails, LinkCard, SiteLink } from "./widgets";

const PILLS: Record<string, { text: string; className: string }> = {
  delivered: { text: "Delivered", className: "bg-success-bg text-success" },
  cancelled: { text: "Cancelled", className: "bg-secondary text-muted-foreground" },
  flagged: { text: "In review", className: "bg-destructive/15 text-destructive" },
  rejected: { text: "Rejected", className: "bg-destructive/15 text-destructive" },
};

/** The web service's verdict on a job. A verdict this page does not know is shown as it came. */
export function StatusPill({ status }: { status: string }) {
  const pill = PILLS[status] ?? { text: status, className: "bg-secondary text-muted-foreground" };
  return (
    <span
      className={cn(
        "inline-flex h-5 w-20 shrink-0 items-center justify-center rounded-full px-1 text-[11px] font-semibold",
        pill.className,
      )}
    >
      <span className="truncate">{pill.text}</span>
    </span>
  );
}

function kindText(job: RecentJob): string {
  if (job.kind === "passengers") return job.passengers == null ? "Coach route" : formatPassengers(job.passengers);
  if (job.kind === "car") return job.cargo ? `By car · ${job.cargo}` : "By car";
  return job.cargo;
}

export function HistoryRow({ job, unit }: { job: RecentJob; unit: string | undefined }) {
  const details = [kindText(job), job.multiplayer ? "TruckersMP" : "", formatDay(job.finishedAt)].filter(Boolean);
  return (
    <button
      type="button"
      className="group flex w-full items-center gap-4 px-5 py-3.5 text-left transition-colors hover:bg-secondary/50 focus-visible:outline-offset-[-2px]"
      onClick={() => openSite(sitePath("/jobs/", job.id)).catch(() => {})}
    >
      <span className="grid min-w-0 flex-1 gap-1">
        <Route
          as="span"
          from={job.sourceCity}
          to={job.destCity}
          className="gap-1.5 text-[15px] font-semibold"
          cityClassName="truncate"
          arrowClassName="size-3.5 text-primary"
        />
        <span className="flex min-w-0 items-center gap-2 text-sm text-muted-foreground">
          <GameBadge game={job.game === "ets2" ? "ETS2" : "ATS"} />
          <span className="truncate">{details.join(" · ")}</span>
        </span>
      </span>
      <span className="grid shrink-0 text-right text-[13px] tabular">
        {/* A figure the web service left out is left out here too, not shown as "NaN". */}
        {typeof job.drivenKm === "number" && <span className="font-semibold">{formatDistance(job.drivenKm, unit)}</span>}
        {typeof job.income === "number" && <span className="text-xs text-muted-foreground">{formatMoney(job.income, job.game)}</span>}
      </span>
      <StatusPill status={job.status} />
      <ArrowUpRight aria-hidden="true" className="size-4 shrink-0 text-muted-foreground opacity-0 group-hover:opacity-100" />
    </button>
  );
}

export interface HistoryPageProps {
  status: Status;
  summary: SummaryView;
  busy: boolean;
  run(command: PlainCommand): unknown;
}

export function HistoryPage({ status, summary: store, busy, run }: HistoryPageProps) {
  const { summary, error, loading, refresh } = store;
  // The web service owns the summary: anything in the list that is no job record is passed over.
  const recent: unknown = summary?.recent;
  const jobs = Array.isArray(recent) ? recent.filter((job): job is RecentJob => typeof job === "object" && job !== null) : [];

  let body;
  if (!status.linked) {
    body = (
      <>
        <LinkCard status={status} busy={busy} run={run} />
        <p className="text-sm text-muted-foreground">
          Once linked, the jobs Quobe saved for you show up here, with whether each one counted.
        </p>
      </>
    );
  } else if (error !== null && !summary) {
    body = (
      <Card role="alert" className="grid justify-items-start gap-2">
        <CardTitle>Couldn't load your jobs</CardTitle>
        <p className="text-sm whitespace-pre-line text-muted-foreground">{error}</p>
        <Button variant="outline" size="sm" onClick={refresh}>
          Try again
        </Button>
      </Card>
    );
  } else if (summary && jobs.length === 0) {
    body = (
      <Card className="grid gap-1">
        <CardTitle>No jobs yet</CardTitle>
        <p className="text-sm text-muted-foreground">Finish a delivery in the game and it shows up here a moment later.</p>
      </Card>
    );
  } else if (summary) {
    body = (
      <>
        {error !== null && (
          <p role="alert" className="text-sm text-muted-foreground">
            Couldn't refresh: {error}
          </p>
        )}
        <Card className="overflow-hidden p-0">
          <ul className="divide-y">
            {jobs.map((job) => (
              <li key={job.id}>
                <HistoryRow job={job} unit={summary.driver?.unit} />
                {job.flag && <FlagDetails flag={job.flag} className="-mt-1.5 px-5 pb-3.5" />}
              </li>
            ))}
          </ul>
        </Card>
      </>
    );
  } else {
    body = (
      <Card aria-busy="true" aria-label="Loading your jobs" className="p-0">
        <ul className="divide-y">
          {[0, 1, 2, 3].map((row) => (
            <li key={row} className="flex items-center justify-between gap-4 px-5 py-4">
              <Skeleton className="h-4 w-48 bg-secondary" />
              <Skeleton className="h-4 w-20 bg-secondary" />
            </li>
          ))}
        </ul>
      </Card>
    );
  }

  return (
    <div className="mx-auto grid max-w-3xl gap-4">
      <div className="flex min-h-8 items-center justify-between gap-4">
        <h1 className="text-2xl font-semibold">History</h1>
        {status.linked && (
          <div className="flex items-center gap-3 text-[13px]">
            <Button variant="ghost" size="sm" aria-label="Refresh" className="size-8 px-0" disabled={loading} onClick={refresh}>
              <RotateCw aria-hidden="true" className={cn(loading && "animate-spin motion-reduce:animate-none")} />
            </Button>
            <SiteLink path="/dashboard">All jobs on Quobe</SiteLink>
          </div>
        )}
      </div>
      {body}
    </div>
  );
}
