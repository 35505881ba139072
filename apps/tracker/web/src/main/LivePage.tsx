import { Award, Pause, Radio, Trophy } from "lucide-react";
import { memo, type ReactNode, useEffect, useRef, useState } from "react";
import type { PlainCommand } from "../bridge/commands";
import { breaksAlone, PartBoundary } from "../components/page-error";
import { Button } from "../components/ui/button";
import { figures } from "../components/ui/figures";
import { GameBadge } from "../components/ui/game-badge";
import { Route } from "../components/ui/route";
import { Skeleton } from "../components/ui/skeleton";
import { cn } from "../lib/cn";
import {
  cargoLines,
  clampFraction,
  formatCount,
  formatDistance,
  formatGallons,
  formatKm,
  formatKmh,
  formatLitres,
  formatMetric,
  formatMiles,
  formatMoney,
  formatMph,
  formatNumber,
  formatPercent,
  fuelEconomy,
  isSane,
  metricKind,
  NO_FIGURE,
} from "../lib/format";
import { sitePath } from "../lib/site";
import type { CompanyGoal, CompanyLadder, CompanyRank, FlagInfo, Game, JobInfo, LiveInfo, Status, Summary } from "../lib/types";
import type { GamesView } from "./games-store";
import { MiniMap } from "./MiniMap";
import { durationText, PaceEstimator } from "./pace";
import { useStable } from "./hooks";
import { PluginCard } from "./plugin";
import type { SummaryView } from "./summary-store";
import { Card, CardTitle, FlagDetails, LinkCard, PageColumn, SiteLink } from "./widgets";

export interface LivePageProps {
  status: Status;
  games: GamesView;
  busy: boolean;
  run(command: PlainCommand): unknown;
  /** Switches the window to the Settings page. */
  openSettings(): void;
  summary: SummaryView;
}

/** A small pill of the header. */
export function Chip({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <span
      className={cn(
        "inline-flex h-5 shrink-0 items-center gap-1 rounded-full bg-secondary px-2 text-[11px] text-secondary-foreground [&_svg]:size-3",
        className,
      )}
    >
      {children}
    </span>
  );
}

export function TrackingChip({ game, live }: { game: Game | null; live: Pick<LiveInfo, "paused"> | null }) {
  if (game === null) return <Chip className="text-muted-foreground">Waiting for the game</Chip>;
  if (live?.paused) {
    return (
      <Chip>
        <Pause aria-hidden="true" /> Paused
      </Chip>
    );
  }
  return (
    <Chip className="bg-success-bg font-semibold text-success">
      <Radio aria-hidden="true" /> Tracking
    </Chip>
  );
}

const Header = memo(
  breaksAlone(function Header({
    game,
    linked,
    hasLive,
    multiplayer,
    paused,
  }: {
    game: Game | null;
    linked: boolean;
    hasLive: boolean;
    multiplayer: boolean;
    paused: boolean;
  }) {
    return (
      <div className="flex min-h-8 flex-wrap items-center justify-between gap-x-4 gap-y-2">
        <h1 className="text-2xl font-semibold">Live job</h1>
        <div className="flex flex-wrap items-center gap-2">
          {game && <GameBadge game={game === "ets2" ? "ETS2" : "ATS"} />}
          {game && hasLive && <Chip>{multiplayer ? "TruckersMP" : "Singleplayer"}</Chip>}
          <TrackingChip game={game} live={hasLive ? { paused } : null} />
          {game && linked && (
            <SiteLink path="/map?follow=me" className="ml-1 text-[13px]">
              Live map
            </SiteLink>
          )}
        </div>
      </div>
    );
  }),
);

/** A button that looks like a link, for the ways to the Settings page. */
function SettingsLink({ openSettings }: { openSettings(): void }) {
  return (
    <button
      type="button"
      className="rounded-sm font-medium text-signal-ink underline-offset-2 hover:underline"
      onClick={openSettings}
    >
      See Games in Settings
    </button>
  );
}

const GameProblem = memo(
  breaksAlone(function GameProblem({
    problem,
    unreadable,
    openSettings,
  }: {
    problem: string;
    unreadable: boolean;
    openSettings(): void;
  }) {
    return (
      <div
        role="alert"
        className="flex flex-wrap items-center justify-between gap-3 rounded-xl border border-destructive/50 bg-destructive/10 px-4 py-3 text-sm text-destructive"
      >
        <p className="min-w-0 flex-1 basis-64 whitespace-pre-line">{problem}</p>
        {unreadable && (
          <Button variant="outline" size="sm" onClick={openSettings}>
            See Games in Settings
          </Button>
        )}
      </div>
    );
  }),
);

const LivePluginCard = memo(breaksAlone(PluginCard));
const LiveMap = memo(breaksAlone(MiniMap));

/** One figure of the job's stats grid. */
export function JobStat({ label, value, note }: { label: string; value: string; note?: string | null }) {
  return (
    <div className="grid min-w-0 content-start gap-0.5">
      <dt className="text-[11px] text-muted-foreground">{label}</dt>
      <dd className="font-semibold">
        <span className="whitespace-nowrap">{value}</span>
        {note && (
          <span className="text-sm font-normal text-muted-foreground">
            {" "}
            <span className="whitespace-nowrap">({note})</span>
          </span>
        )}
      </dd>
    </div>
  );
}

const JobHeading = memo(function JobHeading({ job }: { job: JobInfo }) {
  const companies = [job.source_company, job.destination_company].filter(Boolean).join(" to ");
  const details = [companies, ...cargoLines(job)].filter(Boolean).join(" · ");
  return (
    <div className="grid gap-1.5">
      {/* One line, as in the History: a city too long for its half is cut. */}
      <Route
        as="h2"
        from={job.source_city}
        to={job.destination_city}
        className="gap-x-2.5 text-3xl font-semibold"
        cut
        arrowClassName="size-6 text-primary"
      />
      <p className="text-sm text-muted-foreground">{figures(details)}</p>
    </div>
  );
});

// The bar slides over 700 ms to a place that a push moves it to by this many percent or more
// (some three pixels), and takes closer places at once. At driving speed a push moves it by a hair,
// and sliding each of those kept the window drawing at its full frame rate all along, which on a
// machine without a GPU took most of a core; the eye sees no slide over a pixel or two anyway.
const SLIDE_PERCENT = 0.5;
const SLIDE_MS = 700;

// A time left of more than a year of driving comes of a pace of a few metres an hour: no estimate.
const LONGEST_TIME_LEFT_H = 10_000;

/** Whether the bar slides to `filled` percent: after a move of SLIDE_PERCENT or more, and for twice
 *  a slide's time after one, so that a push meanwhile does not cut it short. */
function useSlide(filled: number): boolean {
  const last = useRef({ filled, until: 0 });
  const slide = Math.abs(filled - last.current.filled) >= SLIDE_PERCENT || Date.now() < last.current.until;
  useEffect(() => {
    if (Math.abs(filled - last.current.filled) >= SLIDE_PERCENT) last.current.until = Date.now() + 2 * SLIDE_MS;
    last.current.filled = filled;
  }, [filled]);
  return slide;
}

function Progress({ driven, planned, miles }: { driven: number; planned: number; miles: boolean }) {
  const fraction = clampFraction(driven / planned);
  // To a tenth of a percent, under a pixel of the bar: a push that moves it by less leaves the bar
  // alone.
  const filled = Math.round(fraction * 1000) / 10;
  const slide = useSlide(filled);
  const left = Math.max(planned - driven, 0);
  const distance = miles ? formatMiles : formatKm;
  const other = miles ? formatKm : formatMiles;
  return (
    <div className="grid gap-2">
      <div
        role="progressbar"
        aria-label="Distance driven"
        aria-valuemin={0}
        aria-valuemax={Math.round(planned)}
        aria-valuenow={Math.round(fraction * planned)}
        className="h-2 overflow-hidden rounded-full bg-secondary"
      >
        {/* Slid rather than resized, so the bar moves without laying out the page. */}
        <div
          className={cn("h-full rounded-full bg-primary", slide && "transition-transform duration-700 ease-out")}
          style={{ transform: `translateX(${filled - 100}%)` }}
        />
      </div>
      <div className="flex flex-wrap justify-between gap-x-4 text-sm tabular">
        <span>{figures(`${distance(driven)} driven (${other(driven)})`)}</span>
        <span className="text-muted-foreground">{figures(`${distance(planned)} planned · ${distance(left)} left`)}</span>
      </div>
    </div>
  );
}

export interface JobViewProps {
  job: JobInfo;
  game: Game;
  live: LiveInfo | null;
  miles: boolean;
}

// The truck's position changes with nearly every push while it moves; the job card does not show
// it, so a push that changes nothing else leaves the card alone.
function sameForJob(a: JobViewProps, b: JobViewProps): boolean {
  if (a.job !== b.job || a.game !== b.game || a.miles !== b.miles) return false;
  if (a.live === b.live) return true;
  if (a.live === null || b.live === null) return false;
  const keys = ["speed_kmh", "driven_km", "fuel_used_l", "cargo_damage", "paused"] as const;
  return keys.every((key) => a.live![key] === b.live![key]);
}

/** The job being driven: where from and to, how far it has got, and its figures. */
export const JobView = memo(
  breaksAlone(function JobView({ job, game, live, miles }: JobViewProps) {
    const [pace] = useState(() => new PaceEstimator());
    const driven = live?.driven_km ?? null;
    // A planned distance that cannot be right counts as none: no bar and no time left.
    const planned = isSane(job.planned_distance_km, "distance") ? job.planned_distance_km : 0;
    const kmPerHour = pace.observe(
      `${job.source_city}|${job.destination_city}|${job.planned_distance_km}`,
      driven,
      live?.paused ?? false,
    );

    const fuel = live?.fuel_used_l ?? null;
    const economy = fuel === null ? null : fuelEconomy(fuel, driven);
    const speed = live?.speed_kmh ?? null;
    const damage = live?.cargo_damage ?? null;
    const hoursLeft = kmPerHour !== null && isSane(driven, "distance") && planned > 0 ? Math.max(planned - driven, 0) / kmPerHour : null;
    const timeLeft = hoursLeft !== null && hoursLeft < LONGEST_TIME_LEFT_H ? `≈ ${durationText(hoursLeft)}` : NO_FIGURE;

    return (
      <Card className="grid gap-5">
        <JobHeading job={job} />
        {isSane(driven, "distance") && planned > 0 && <Progress driven={driven} planned={planned} miles={miles} />}
        <dl className={cn("grid gap-x-4 gap-y-3 border-t pt-4 tabular", fuel === null ? "grid-cols-4" : "grid-cols-3")}>
          <JobStat label="Speed" value={miles ? formatMph(speed) : formatKmh(speed)} />
          {job.kind !== "passengers" && (
            <JobStat label={job.kind === "car" ? "Damage" : "Cargo damage"} value={formatPercent(damage)} />
          )}
          {fuel !== null && <JobStat label="Fuel used" value={miles ? formatGallons(fuel) : formatLitres(fuel)} />}
          {fuel !== null && (
            <JobStat
              label="Consumption"
              value={economy === null ? NO_FIGURE : miles ? economy.mpg : economy.litresPer100Km}
              note={economy && (miles ? economy.litresPer100Km : economy.mpg)}
            />
          )}
          <JobStat label="Time left" value={timeLeft} note={timeLeft !== NO_FIGURE ? "at your pace" : null} />
          <JobStat label="Income" value={formatMoney(job.income, game)} />
        </dl>
      </Card>
    );
  }, (props) => props.job),
  sameForJob,
);

const Waiting = memo(
  breaksAlone(function Waiting({
    game,
    noGameInstalled,
    openSettings,
  }: {
    game: Game | null;
    noGameInstalled: boolean;
    openSettings(): void;
  }) {
    return (
      <Card className="grid gap-1">
        <CardTitle>{game ? "No job right now" : "Waiting for ETS2 or ATS"}</CardTitle>
        <p className="text-sm text-muted-foreground">
          {game
            ? "Take a job in the game. It shows up here as soon as you drive off."
            : "Start the game and Quobe picks it up on its own. You can leave this window closed."}
        </p>
        {!game && noGameInstalled && (
          <p className="mt-1 text-sm text-muted-foreground">
            Quobe did not find ETS2 or ATS in Steam on this PC. <SettingsLink openSettings={openSettings} />
          </p>
        )}
      </Card>
    );
  }),
);

const ReviewNotice = memo(
  breaksAlone(function ReviewNotice({ flag, jobId }: { flag: FlagInfo; jobId: string | null }) {
    return (
      <Card role="status" className="grid gap-2 border-destructive">
        <CardTitle>Your last job is waiting for review</CardTitle>
        <FlagDetails flag={flag} />
        {jobId !== null && (
          <div>
            <SiteLink path={sitePath("/jobs/", jobId)} className="text-sm">
              See it on Quobe
            </SiteLink>
          </div>
        )}
      </Card>
    );
  }),
);

/** A tile of the row at the foot of the page: a label, a big value and a line under it. */
export function StatTile({ label, value, children }: { label: ReactNode; value: ReactNode; children?: ReactNode }) {
  return (
    <Card className="grid min-w-0 grid-cols-1 content-start gap-1 p-4">
      {/* A company's name or goal of any length: one line, cut. */}
      <p className="truncate text-sm text-muted-foreground">{label}</p>
      {/* A step smaller while the window is too narrow for a figure of eight digits at full size. */}
      <div className="text-xl font-semibold lg:text-2xl">{value}</div>
      {children != null && children !== false && <div className="grid gap-1 text-sm text-muted-foreground">{children}</div>}
    </Card>
  );
}

// What the month and company tiles show until there is something to show. The placeholder pulses
// while the summary is being asked for; after a failed request it stays still until the next one,
// since a pulse that goes on for as long as the web service cannot be reached kept the window
// drawing at its full frame rate, which on a machine without a GPU took a quarter of a core.
function placeholderTile(label: string, linked: boolean, loading: boolean) {
  if (!linked) {
    return (
      <StatTile label={label} value={NO_FIGURE}>
        Shows once this tracker is linked.
      </StatTile>
    );
  }
  return <StatTile label={label} value={<Skeleton className={cn("my-1 h-5 w-24 bg-secondary", !loading && "animate-none")} />} />;
}

export interface SummaryTileProps {
  summary: Summary | null;
  linked: boolean;
  /** The summary is being asked for. */
  loading: boolean;
}

export const MonthTile = memo(
  breaksAlone(function MonthTile({ summary, linked, loading }: SummaryTileProps) {
    if (!linked || !summary) return placeholderTile("This month", linked, loading);
    const unit = summary.driver?.unit;
    const km = summary.month?.km ?? null;
    const jobs = summary.month?.jobs ?? null;
    // A month without its figures counts as none; a missing total is left out of the line.
    if (km === null || jobs === null) return <StatTile label="This month" value={NO_FIGURE} />;
    const total = summary.allTime?.km ?? null;
    const count = `${formatNumber(jobs)} ${jobs === 1 ? "delivery" : "deliveries"}`;
    return (
      <StatTile label="This month" value={figures(formatDistance(km, unit))}>
        <p>
          {jobs === 0
            ? "No deliveries yet this month."
            : figures(total === null ? count : `${count} · ${formatDistance(total, unit)} in all`)}
        </p>
      </StatTile>
    );
  }),
);

/** How far the driver is from the company's next rank, or what they have done for it so far; null
 *  when the summary holds too little to say either. A next step without its name or figures is
 *  passed over for what the driver has done. */
export function ladderText(rank: CompanyRank, unit: string | null | undefined): string | null {
  const ladder: CompanyLadder = rank.ladder ?? {
    metric: "km",
    value: rank.kmInCompany,
    next: rank.next && { name: rank.next.name, min: rank.next.minKm },
  };
  // A figure that cannot be right (a ladder from -1e308 to 1e308) counts as none.
  const kind = metricKind(ladder.metric);
  const value = isSane(ladder.value, kind) ? ladder.value : null;
  const min = isSane(ladder.next?.min, kind) ? ladder.next.min : null;
  const kmInCompany = isSane(rank.kmInCompany, "distance") ? rank.kmInCompany : null;
  const amount = (value: number) => {
    if (ladder.metric === "km") return formatDistance(value, unit);
    const noun = ladder.metric === "jobs" ? "job" : "convoy";
    return `${formatCount(value)} ${noun}${Math.round(value) === 1 ? "" : "s"}`;
  };
  const name = ladder.next?.name;
  if (name != null && min !== null && value !== null) return `${amount(Math.max(min - value, 0))} to ${name}`;
  if (ladder.metric === "km") return kmInCompany === null ? null : `${formatDistance(kmInCompany, unit)} for the company`;
  return value === null ? null : `${amount(value)} ${ladder.metric === "jobs" ? "delivered" : "driven"}`;
}

/** The company's goal: how much of it is done, and the driver's part. What the summary leaves out
 *  of it is left out here. */
function GoalTile({ goal, unit }: { goal: CompanyGoal; unit: string | null | undefined }) {
  const { metric } = goal;
  // What the goal holds of figures that cannot be right is left out too.
  const kind = metricKind(metric);
  const [done, target, yours] = [goal.done, goal.target, goal.yours].map((value) => (isSane(value, kind) ? value : null));
  const fraction = done !== null && target !== null ? (target > 0 ? clampFraction(done / target) : 0) : null;
  const line = [
    fraction !== null && `${formatMetric(done, metric, unit)} of ${formatMetric(target, metric, unit)}`,
    yours !== null && `yours ${formatMetric(yours, metric, unit)}`,
  ].filter(Boolean);
  return (
    <StatTile label={goal.title ? `Company goal · ${goal.title}` : "Company goal"} value={figures(formatPercent(fraction))}>
      {fraction !== null && (
        <div
          role="progressbar"
          aria-label="Company goal"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(fraction * 100)}
          className="mt-1 h-1.5 overflow-hidden rounded-full bg-secondary"
        >
          <div
            className="h-full rounded-full bg-primary"
            style={{ transform: `translateX(${fraction * 100 - 100}%)` }}
          />
        </div>
      )}
      {line.length > 0 && <p>{figures(line.join(" · "))}</p>}
    </StatTile>
  );
}

export const CompanyTile = memo(
  breaksAlone(function CompanyTile({ summary, linked, loading }: SummaryTileProps) {
    if (!linked || !summary) return placeholderTile("Company", linked, loading);
    const company = summary.company;
    const unit = summary.driver?.unit;
    if (!company) {
      return (
        <StatTile label="Company" value="None yet">
          <div>
            <SiteLink path="/vtc">Find a company</SiteLink>
          </div>
        </StatTile>
      );
    }
    if (company.goal) return <GoalTile goal={company.goal} unit={unit} />;
    const ladder = company.rank && ladderText(company.rank, unit);
    return (
      <StatTile label={company.name ?? "Company"} value={<span className="line-clamp-2">{company.rank?.current ?? "No rank yet"}</span>}>
        {ladder && <p className="line-clamp-2">{figures(ladder)}</p>}
      </StatTile>
    );
  }),
);

export type SendingState = Pick<
  Status,
  "linked" | "queued" | "last_result" | "last_rank_up" | "last_achievements" | "last_job_id" | "unreachable" | "last_error"
>;

export const SendingTile = memo(
  breaksAlone(function SendingTile({
    status,
    busy,
    run,
  }: {
    status: SendingState;
    busy: boolean;
    run(command: PlainCommand): unknown;
  }) {
    const { linked, queued } = status;
    const headline = queued > 0 ? `${queued} waiting` : linked ? "All sent" : "Nothing waiting";
    let line = status.last_result;
    if (line === null) {
      if (!linked) line = "Finished jobs are kept on this PC until you link your account.";
      else if (queued > 0) line = "Kept on this PC and sent when Quobe can be reached.";
      else line = "Finished jobs are sent right away.";
    }
    return (
      <StatTile
        label="Sending"
        value={
          <div className="flex flex-wrap items-center justify-between gap-2">
            <span>{headline}</span>
            {queued > 0 && linked && (
              <Button variant="outline" size="sm" disabled={busy} onClick={() => run("retry_uploads")}>
                Send now
              </Button>
            )}
          </div>
        }
      >
        {/* The names of a job, a rank or an achievement may be of any length: a few lines of each,
            cut, in a tile a third of the page wide. */}
        <p title={line} className="line-clamp-3 whitespace-pre-line">
          {line}
        </p>
        {status.last_rank_up && (
          <p className="flex items-center gap-1.5 font-semibold text-success">
            <Award aria-hidden="true" className="size-4 shrink-0" />
            <span className="line-clamp-2">New rank: {status.last_rank_up.rank}</span>
          </p>
        )}
        {status.last_achievements.map((achievement) => (
          <p key={achievement.id} title={achievement.description} className="flex items-center gap-1.5 font-semibold text-signal-ink">
            <Trophy aria-hidden="true" className="size-4 shrink-0" />
            <span className="line-clamp-2">{achievement.title}</span>
          </p>
        ))}
        {status.last_job_id !== null && (
          <div>
            <SiteLink path={sitePath("/jobs/", status.last_job_id)}>View on Quobe</SiteLink>
          </div>
        )}
        {status.unreachable && linked ? (
          <p className="text-signal-ink">Can't reach Quobe right now. Jobs stay on this PC and go out once it answers.</p>
        ) : (
          status.last_error !== null && (
            <p role="alert" className="whitespace-pre-line text-destructive">
              {status.last_error}
            </p>
          )
        )}
      </StatTile>
    );
  }),
);

/** The Live job page: the game, the job being driven, the map and the month at a glance. It holds
 *  nothing of its own; every status push redraws it, and only the parts whose data changed do
 *  any work. */
export function LivePage({ status, games, busy, run, openSettings, summary: store }: LivePageProps) {
  const summary = store.summary;
  const miles = summary?.driver?.unit === "mi";
  const { game, live, linked } = status;
  const job = useStable(status.current_job);
  const stableLive = useStable(live);
  const flag = useStable(status.last_flag);
  const sending = useStable<SendingState>({
    linked,
    queued: status.queued,
    last_result: status.last_result,
    last_rank_up: status.last_rank_up,
    last_achievements: status.last_achievements,
    last_job_id: status.last_job_id,
    unreachable: status.unreachable,
    last_error: status.last_error,
  });

  const reported = games.report?.games ?? [];
  const unreadable = reported.some((g) => g.plugin === "unreadable");
  const noGameInstalled = games.report?.supported === true && !reported.some((g) => g.installed);
  const map = game ? summary?.site?.map?.[game] : undefined;

  // Each card breaks alone, should a value fail to draw, and is drawn again from newer data.
  return (
    <PageColumn>
      <Header
        game={game}
        linked={linked}
        hasLive={live !== null}
        multiplayer={live?.multiplayer ?? false}
        paused={live?.paused ?? false}
      />
      {status.game_problem && (
        <GameProblem problem={status.game_problem} unreadable={unreadable} openSettings={openSettings} />
      )}
      {!linked && (
        <PartBoundary>
          <LinkCard status={status} busy={busy} run={run} />
        </PartBoundary>
      )}
      <LivePluginCard games={games} primary={linked} openSettings={openSettings} />
      {job && game ? (
        <JobView job={job} game={game} live={stableLive} miles={miles} />
      ) : (
        <Waiting game={game} noGameInstalled={noGameInstalled} openSettings={openSettings} />
      )}
      {game && live && map?.tileUrl && <LiveMap config={map} x={live.x} z={live.z} miles={miles} game={game} />}
      {flag && <ReviewNotice flag={flag} jobId={status.last_job_id} />}
      <div className="grid grid-cols-3 gap-4 tabular">
        <MonthTile summary={summary} linked={linked} loading={store.loading} />
        <CompanyTile summary={summary} linked={linked} loading={store.loading} />
        <SendingTile status={sending} busy={busy} run={run} />
      </div>
    </PageColumn>
  );
}
