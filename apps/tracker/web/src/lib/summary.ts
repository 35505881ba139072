import { isFigure } from "./format";
import type { CompanyGoal, CompanyLadder, CompanyRank, FlagInfo, RecentJob, Summary, SummaryCompany } from "./types";

// The web service's account summary comes to the pages as the service wrote it. It is read here
// once, when it arrives, into the shape every page takes: a value that is missing or of another
// type (a name that is an object, a distance that is a text) becomes null, and each page leaves
// out, or shows a dash for, what is null.

type Fields = Record<string, unknown>;

function fields(value: unknown): Fields | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

/** A text to show, or null: an empty text shows nothing either. */
function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** A number to compute with, or null: not-a-number and the infinities included. */
function figure(value: unknown): number | null {
  return isFigure(value) ? value : null;
}

/** An identifier to put into a site path: a text or a number. */
function identifier(value: unknown): string | number | null {
  return text(value) ?? figure(value);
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
  return {
    title: text(goal.title),
    done: figure(goal.done),
    target: figure(goal.target),
    yours: figure(goal.yours),
    metric: text(goal.metric),
  };
}

function readLadder(value: unknown): CompanyLadder | null {
  const ladder = fields(value);
  if (!ladder) return null;
  const next = fields(ladder.next);
  return {
    metric: text(ladder.metric),
    value: figure(ladder.value),
    next: next && { name: text(next.name), min: figure(next.min) },
  };
}

function readRank(value: unknown): CompanyRank | null {
  const rank = fields(value);
  if (!rank) return null;
  const next = fields(rank.next);
  return {
    current: text(rank.current),
    next: next && { name: text(next.name), minKm: figure(next.minKm) },
    kmInCompany: figure(rank.kmInCompany),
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
    passengers: figure(job.passengers),
    cargo: text(job.cargo),
    multiplayer: job.multiplayer === true,
    finishedAt: text(job.finishedAt) ?? figure(job.finishedAt),
    drivenKm: figure(job.drivenKm),
    income: figure(job.income),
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
    month: { km: figure(month.km), jobs: figure(month.jobs) },
    allTime: { km: figure(allTime.km) },
    company: readCompany(summary.company),
    recent: recent.map(readJob).filter((job): job is RecentJob => job !== null),
    // The map's settings are read where the map is drawn (main/map.ts).
    ...(fields(summary.site) && { site: summary.site as Summary["site"] }),
  };
}
