import { type FigureKind, isFigure, isSane, metricKind, timeText } from "./format";
import type { CompanyGoal, CompanyLadder, CompanyRank, FlagInfo, RecentJob, Summary, SummaryCompany } from "./types";

// The web service's account summary comes to the pages as the service wrote it. It is read here
// once, when it arrives, into the shape every page takes: a value that is missing or of another
// type (a name that is an object, a distance that is a text), a figure that its kind of figure
// cannot be (a distance of 1e308 km, a count below zero) and a time that is no time text become
// null, and each page leaves out, or shows a dash for, what is null.

type Fields = Record<string, unknown>;

function fields(value: unknown): Fields | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

/** A text to show, or null: an empty text shows nothing either. */
function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** A figure of `kind` to show and compute with, or null (formatters of lib/format.ts). */
function figure(value: unknown, kind: FigureKind): number | null {
  return isSane(value, kind) ? value : null;
}

/** An identifier to put into a site path: a text or a number. */
function identifier(value: unknown): string | number | null {
  return text(value) ?? (isFigure(value) ? value : null);
}

function readFlag(value: unknown): FlagInfo | null {
  const flag = fields(value);
  if (!flag) return null;
  const notes = Array.isArray(flag.notes) ? flag.notes.filter((note): note is string => text(note) !== null) : [];
  return { notes, next: text(flag.next) ?? "", fix: text(flag.fix) };
}

function readGoal(value: unknown): CompanyGoal | null {
  const goal = fields(value);
  if (!goal) return null;
  const metric = text(goal.metric);
  const kind = metricKind(metric);
  return {
    title: text(goal.title),
    done: figure(goal.done, kind),
    target: figure(goal.target, kind),
    yours: figure(goal.yours, kind),
    metric,
  };
}

function readLadder(value: unknown): CompanyLadder | null {
  const ladder = fields(value);
  if (!ladder) return null;
  const next = fields(ladder.next);
  const metric = text(ladder.metric);
  const kind = metricKind(metric);
  return {
    metric,
    value: figure(ladder.value, kind),
    next: next && { name: text(next.name), min: figure(next.min, kind) },
  };
}

function readRank(value: unknown): CompanyRank | null {
  const rank = fields(value);
  if (!rank) return null;
  const next = fields(rank.next);
  return {
    current: text(rank.current),
    next: next && { name: text(next.name), minKm: figure(next.minKm, "distance") },
    kmInCompany: figure(rank.kmInCompany, "distance"),
    ladder: readLadder(rank.ladder),
  };
}

function readCompany(value: unknown): SummaryCompany | null {
  const company = fields(value);
  if (!company) return null;
  return {
    name: text(company.name),
    slug: identifier(company.slug),
    rank: readRank(company.rank),
    goal: readGoal(company.goal),
  };
}

/** One job of the list, or null for a record with no route to show. */
function readJob(value: unknown): RecentJob | null {
  const job = fields(value);
  if (!job) return null;
  const sourceCity = text(job.sourceCity);
  const destCity = text(job.destCity);
  if (sourceCity === null && destCity === null) return null;
  return {
    id: identifier(job.id),
    sourceCity,
    destCity,
    game: text(job.game),
    kind: text(job.kind),
    passengers: figure(job.passengers, "count"),
    cargo: text(job.cargo),
    multiplayer: job.multiplayer === true,
    finishedAt: timeText(job.finishedAt),
    drivenKm: figure(job.drivenKm, "distance"),
    income: figure(job.income, "money"),
    status: text(job.status),
    flag: readFlag(job.flag),
  };
}

/** The summary as the pages take it; null stays null (the tracker is not linked). */
export function readSummary(value: unknown): Summary | null {
  if (value === null || value === undefined) return null;
  const summary = fields(value) ?? {};
  const driver = fields(summary.driver) ?? {};
  const month = fields(summary.month) ?? {};
  const allTime = fields(summary.allTime) ?? {};
  const recent = Array.isArray(summary.recent) ? summary.recent : [];
  return {
    driver: { id: identifier(driver.id), name: text(driver.name), unit: text(driver.unit) },
    month: { km: figure(month.km, "distance"), jobs: figure(month.jobs, "count") },
    allTime: { km: figure(allTime.km, "distance") },
    company: readCompany(summary.company),
    recent: recent.map(readJob).filter((job): job is RecentJob => job !== null),
    // The map's settings are read where the map is drawn (main/map.ts).
    ...(fields(summary.site) && { site: summary.site as Summary["site"] }),
  };
}
