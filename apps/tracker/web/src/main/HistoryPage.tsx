import { ArrowUpRight, RotateCw } from "lucide-react";
import { memo, useEffect, useState } from "react";
import type { PlainCommand } from "../bridge/commands";
import { PartBoundary } from "../components/page-error";
import { Button } from "../components/ui/button";
import { GameBadge } from "../components/ui/game-badge";
import { Route } from "../components/ui/route";
import { Skeleton } from "../components/ui/skeleton";
import { cn } from "../lib/cn";
import { formatDay, formatDistance, formatMoney, formatPassengers, NO_FIGURE } from "../lib/format";
import { openSite, sitePath } from "../lib/site";
import type { RecentJob, Status } from "../lib/types";
import { sameValue } from "./hooks";
import type { SummaryView } from "./summary-store";
import { Card, CardTitle, FlagDetails, LinkCard, PageColumn, SiteLink } from "./widgets";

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
  if (job.kind === "passengers") return job.passengers === null ? "Coach route" : formatPassengers(job.passengers);
  if (job.kind === "car") return job.cargo ? `By car · ${job.cargo}` : "By car";
  return job.cargo ?? "";
}

export function HistoryRow({ job, unit }: { job: RecentJob; unit: string | null }) {
  const details = [kindText(job), job.multiplayer ? "TruckersMP" : "", formatDay(job.finishedAt)].filter(Boolean);
  const id = job.id;
  return (
    // A job without an id has no page to open.
    <button
      type="button"
      disabled={id === null}
      className="group flex w-full items-center gap-4 px-5 py-3.5 text-left transition-colors focus-visible:outline-offset-[-2px] enabled:hover:bg-secondary/50"
      onClick={() => id !== null && openSite(sitePath("/jobs/", id)).catch(() => {})}
    >
      <span className="grid min-w-0 flex-1 gap-1">
        <Route
          as="span"
          from={job.sourceCity ?? NO_FIGURE}
          to={job.destCity ?? NO_FIGURE}
          className="gap-1.5 text-[15px] font-semibold"
          cut
          arrowClassName="size-3.5 text-primary"
        />
        <span className="flex min-w-0 items-center gap-2 text-sm text-muted-foreground">
          {job.game !== null && <GameBadge game={job.game === "ets2" ? "ETS2" : "ATS"} />}
          <span className="truncate">{details.join(" · ")}</span>
        </span>
      </span>
      <span className="grid shrink-0 text-right text-[13px] tabular">
        {/* A figure the web service left out is left out here too. */}
        {job.drivenKm !== null && <span className="font-semibold">{formatDistance(job.drivenKm, unit)}</span>}
        {job.income !== null && <span className="text-xs text-muted-foreground">{formatMoney(job.income, job.game)}</span>}
      </span>
      {/* Without a verdict its place stays, so that the figures of every row line up. */}
      {job.status === null ? <span aria-hidden="true" className="w-20 shrink-0" /> : <StatusPill status={job.status} />}
      <ArrowUpRight aria-hidden="true" className="size-4 shrink-0 text-muted-foreground opacity-0 group-enabled:group-hover:opacity-100" />
    </button>
  );
}

/** One job of the list with its review notes. A refresh brings every job anew; a job whose data
 *  are the same as before is not drawn again. */
const HistoryItem = memo(
  function HistoryItem({ job, unit }: { job: RecentJob; unit: string | null }) {
    return (
      <li>
        <HistoryRow job={job} unit={unit} />
        {job.flag && <FlagDetails flag={job.flag} className="-mt-1.5 px-5 pb-3.5" />}
      </li>
    );
  },
  (before, after) => before.unit === after.unit && sameValue(before.job, after.job),
);

/** Keys of the rows: the jobs' ids, made unique where the web service left one out or sent one
 *  twice. */
function rowKeys(jobs: RecentJob[]): string[] {
  const seen = new Set<string>();
  return jobs.map((job, index) => {
    let key = job.id === null ? `#${index}` : `${typeof job.id} ${job.id}`;
    if (seen.has(key)) key = `${key}#${index}`;
    seen.add(key);
    return key;
  });
}

// A long history is drawn a part at a time: its first rows at once, and more whenever the end of
// what is drawn comes within a window's height of the scrolled view. Drawing ten thousand rows at
// once kept the window from answering for half a minute.
const FIRST_ROWS = 40;
const MORE_ROWS = 40;

/** How many of `total` rows to draw, and the ref of an element after the last one drawn, which
 *  asks for more as it comes near the view. */
function useRowsShown(total: number) {
  const [shown, setShown] = useState(FIRST_ROWS);
  const [end, setEnd] = useState<HTMLElement | null>(null);
  const more = shown < total;
  useEffect(() => {
    if (!end || !more || typeof IntersectionObserver === "undefined") return;
    // Near the view of the box that scrolls the list, not of the window, which that box clips.
    let scroller = end.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    // Observed anew after each part, so that a part that leaves the end still near asks again.
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setShown((count) => count + MORE_ROWS);
      },
      { root: scroller, rootMargin: "0px 0px 100% 0px" },
    );
    observer.observe(end);
    return () => observer.disconnect();
  }, [end, more, shown]);
  return { shown: Math.min(shown, total), endRef: more ? setEnd : null };
}

function JobList({ jobs, unit }: { jobs: RecentJob[]; unit: string | null }) {
  const { shown, endRef } = useRowsShown(jobs.length);
  const drawn = jobs.slice(0, shown);
  const keys = rowKeys(drawn);
  return (
    <Card className="overflow-hidden p-0">
      <ul className="divide-y">
        {drawn.map((job, index) => (
          <HistoryItem key={keys[index]} job={job} unit={unit} />
        ))}
      </ul>
      {endRef && <div ref={endRef} aria-hidden="true" className="h-px" />}
    </Card>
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
  const jobs = summary?.recent ?? [];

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
        <JobList jobs={jobs} unit={summary.driver.unit} />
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
    <PageColumn>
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
      {/* The list breaks alone, should a job fail to draw: Refresh stays, and a new summary tries
          again. */}
      <PartBoundary retry={summary}>{body}</PartBoundary>
    </PageColumn>
  );
}
