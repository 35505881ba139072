import type { JobInfo } from "./types";

const KM_PER_MILE = 1.609344;
const LITRES_PER_GALLON = 3.785411784;

// Intl rounds halves away from zero by default ("halfExpand"), which is the rule we want. The
// newer options (roundingMode, signDisplay "negative") are left out on purpose: older web views
// reject them.
const wholeFormat = new Intl.NumberFormat("en-GB", { maximumFractionDigits: 0 });
const oneDecimalFormat = new Intl.NumberFormat("en-GB", {
  minimumFractionDigits: 1,
  maximumFractionDigits: 1,
});
const upToOneDecimalFormat = new Intl.NumberFormat("en-GB", { maximumFractionDigits: 1 });
const clockFormat = new Intl.DateTimeFormat("en-GB", {
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});
const dayMonthFormat = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short" });

/** What a formatter writes in place of a figure that is missing or cannot be computed (null,
 *  not-a-number, an infinity, or no number at all where the web service left a key out or sent
 *  another type), or that is beyond what its kind of figure can be: a dash alone, without a unit
 *  or a currency. */
export const NO_FIGURE = "–";

/** A number the formatters can write. */
export function isFigure(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The kinds of figure the pages show. Distances are in km, speeds in km/h, fuel in litres, masses
 *  in kg, money in the game's whole amount; a fraction is a share from 0 to 1 (0 to 100 %). */
export type FigureKind = "number" | "distance" | "count" | "speed" | "fuel" | "mass" | "money" | "fraction";

// What each kind may be, both ends left out. The top keeps a figure to eight digits, which is what
// the main window's tiles hold at its smallest size and far more than any driver, company or job
// comes to (the web service has sent 1e308); speeds, fuel and masses stop where no truck goes. The
// bottom of a kind that cannot be negative lets through what is written as 0 (a distance of
// -0.2 km from a float's error is "0 km"), and no more.
const RANGES: Record<FigureKind, readonly [number, number]> = {
  number: [-1e8, 1e8],
  distance: [-0.5, 1e8],
  count: [-0.5, 1e8],
  speed: [-0.5, 1e4],
  fuel: [-0.05, 1e6],
  mass: [-0.5, 1e6],
  money: [-1e8, 1e8],
  fraction: [-0.0005, 1.0005],
};

/** Whether `value` is a figure of `kind` that the pages show: finite, and within what that kind
 *  of figure can be. Anything else shows as a dash, or is left out as if it were missing. */
export function isSane(value: unknown, kind: FigureKind): value is number {
  const [above, below] = RANGES[kind];
  return isFigure(value) && value > above && value < below;
}

type Figure = number | null | undefined;

// A value that rounds to zero from below comes out of Intl as "-0" or "-0.0"; nobody drove minus
// nothing, so the sign goes.
function format(formatter: Intl.NumberFormat, value: number): string {
  const text = formatter.format(value);
  return /^-[0.,]*$/.test(text) ? text.slice(1) : text;
}

/** Whole number, groups of three separated by a plain space: 12 346, -1 234. */
export function formatNumber(value: Figure): string {
  if (!isSane(value, "number")) return NO_FIGURE;
  return format(wholeFormat, value).replace(/,/g, " ");
}

/** A count in plain digits, not grouped (1234 jobs), as the counts of a rank's ladder and the tray
 *  panel's deliveries are written. */
export function formatCount(count: Figure): string {
  return isSane(count, "count") ? String(Math.round(count)) : NO_FIGURE;
}

/** Exactly one decimal, en-GB (thousands keep their ","). */
function oneDecimal(value: number): string {
  return format(oneDecimalFormat, value);
}

function upToOneDecimal(value: number): string {
  return format(upToOneDecimalFormat, value);
}

export function formatKm(km: Figure): string {
  return isSane(km, "distance") ? `${formatNumber(km)} km` : NO_FIGURE;
}

export function formatMiles(km: Figure): string {
  return isSane(km, "distance") ? `${formatNumber(km / KM_PER_MILE)} mi` : NO_FIGURE;
}

/** Miles when the driver's unit is "mi", else kilometres. */
export function formatDistance(km: Figure, unit: string | null | undefined): string {
  return unit === "mi" ? formatMiles(km) : formatKm(km);
}

export function formatKmh(kmh: Figure): string {
  return isSane(kmh, "speed") ? `${formatNumber(kmh)} km/h` : NO_FIGURE;
}

export function formatMph(kmh: Figure): string {
  return isSane(kmh, "speed") ? `${formatNumber(kmh / KM_PER_MILE)} mph` : NO_FIGURE;
}

/** "$" for American Truck Simulator, "€" for anything else (a job without a game included). */
export function formatMoney(amount: Figure, game?: string | null): string {
  return isSane(amount, "money") ? `${game === "ats" ? "$" : "€"} ${formatNumber(amount)}` : NO_FIGURE;
}

/** A fraction from 0 to 1 as a percentage with at most one decimal: 0.035 gives "3.5 %". */
export function formatPercent(fraction: Figure): string {
  return isSane(fraction, "fraction") ? `${upToOneDecimal(fraction * 100)} %` : NO_FIGURE;
}

/** `fraction` kept between 0 and 1, for a bar that shows how far something has got. */
export function clampFraction(fraction: number): number {
  return Math.min(Math.max(fraction, 0), 1);
}

// The branch is chosen on the value before rounding: 99.96 gives "100.0".
function volume(value: number, unit: string): string {
  return `${value < 100 ? oneDecimal(value) : formatNumber(value)} ${unit}`;
}

export function formatLitres(litres: Figure): string {
  return isSane(litres, "fuel") ? volume(litres, "l") : NO_FIGURE;
}

/** US gallons. */
export function formatGallons(litres: Figure): string {
  return isSane(litres, "fuel") ? volume(litres / LITRES_PER_GALLON, "gal") : NO_FIGURE;
}

export interface FuelEconomy {
  litresPer100Km: string;
  mpg: string;
}

// The largest consumption written, in either unit: beyond it the figures it comes from are off.
const LARGEST_ECONOMY = 10_000;

/** Consumption in both units, or null while there is too little to tell (under 1 km, no fuel) or
 *  what there is cannot be right. */
export function fuelEconomy(
  litres: number | null | undefined,
  km: number | null | undefined,
): FuelEconomy | null {
  if (!isSane(litres, "fuel") || !isSane(km, "distance") || km < 1 || litres <= 0) return null;
  const per100Km = (litres / km) * 100;
  const mpg = km / KM_PER_MILE / (litres / LITRES_PER_GALLON);
  if (per100Km >= LARGEST_ECONOMY || mpg >= LARGEST_ECONOMY) return null;
  return { litresPer100Km: `${oneDecimal(per100Km)} l/100 km`, mpg: `${oneDecimal(mpg)} mpg` };
}

export function formatPassengers(count: Figure): string {
  return isSane(count, "count") ? `${formatNumber(count)} passenger${count === 1 ? "" : "s"}` : NO_FIGURE;
}

/** The job's load as one or two lines, by the kind of job. A count or a mass that cannot be right
 *  is left out, as one that is not known. */
export function cargoLines(
  job: Pick<JobInfo, "kind" | "cargo" | "cargo_mass_kg" | "passengers">,
): string[] {
  switch (job.kind) {
    case "passengers":
      return ["Coach route", isSane(job.passengers, "count") ? formatPassengers(job.passengers) : "Passengers"];
    case "car":
      return job.cargo === "" ? ["Delivery by car"] : ["Delivery by car", job.cargo];
    default:
      if (isSane(job.cargo_mass_kg, "mass") && job.cargo_mass_kg > 0) {
        return [`${job.cargo}, ${upToOneDecimal(job.cargo_mass_kg / 1000)} t`];
      }
      return [job.cargo];
  }
}

/** The kind of figure of a goal or ladder step's value: a distance for metric "km", else a count. */
export function metricKind(metric: string | null | undefined): FigureKind {
  return metric === "km" ? "distance" : "count";
}

/** The value of a goal or ladder step: distances in the driver's unit, jobs counted. */
export function formatMetric(value: Figure, metric: string | null | undefined, unit: string | null | undefined): string {
  if (!isSane(value, metricKind(metric))) return NO_FIGURE;
  switch (metric) {
    case "km":
      return formatDistance(value, unit);
    case "jobs":
      return `${formatNumber(value)} job${value === 1 ? "" : "s"}`;
    default:
      return formatNumber(value);
  }
}

const DAY_MS = 86_400_000;

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

// A time as the web service writes it: an ISO 8601 date and time of day, with or without seconds
// and their fractions, and with a zone or without one (local time then). Date would take much
// more: "0" as the year 2000, "1" as January 2001, and a number as milliseconds, so that a time
// sent in seconds reads as a day of January 1970.
const TIME_TEXT = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?$/;
// No job was driven with the tracker before this: an earlier time is a placeholder, such as the
// first moment of 1970.
const EARLIEST = Date.UTC(2000, 0, 1);

/** The moment `time` stands for, in milliseconds since 1970: a time text of a real day and time
 *  (the 30th of February is none), or milliseconds; null for anything else, or before 2000. */
export function parseTime(time: unknown): number | null {
  let at: number;
  if (typeof time === "string") {
    const parts = TIME_TEXT.exec(time);
    if (!parts) return null;
    const [year, month, day, hour, minute, second] = parts.slice(1, 7).map((part) => Number(part ?? 0));
    // Date rolls a day past the month's end over into the next month instead of refusing it.
    const lastDay = new Date(Date.UTC(year, month, 0)).getUTCDate();
    if (month < 1 || month > 12 || day < 1 || day > lastDay || hour > 23 || minute > 59 || second > 59) return null;
    at = Date.parse(time);
  } else if (isFigure(time)) {
    at = new Date(time).getTime();
  } else {
    return null;
  }
  return at >= EARLIEST ? at : null;
}

/** `time` when it is a time text that `parseTime` reads, else null. */
export function timeText(time: unknown): string | null {
  return typeof time === "string" && parseTime(time) !== null ? time : null;
}

/** "Today, 09:05", "Yesterday, 23:30", else "5 Mar". Days are counted between local calendar
 *  dates, so 00:30 today and 23:30 yesterday are one day apart. A time that is missing or cannot
 *  be read (`parseTime`) gives the empty text rather than breaking the page or showing a day it
 *  does not mean. */
export function formatDay(time: string | number | null | undefined, now: string | number | Date = Date.now()): string {
  const at = parseTime(time);
  const today = new Date(now);
  if (at === null || Number.isNaN(today.getTime())) return "";
  const then = new Date(at);
  // Rounded, because a day with a daylight-saving change is 23 or 25 hours long.
  const days = Math.round((localMidnight(today) - localMidnight(then)) / DAY_MS);
  if (days === 0) return `Today, ${clockFormat.format(then)}`;
  if (days === 1) return `Yesterday, ${clockFormat.format(then)}`;
  return formatDayMonth(then);
}

/** The day and the short month name, with no year: "5 Mar". */
export function formatDayMonth(date: Date): string {
  return dayMonthFormat.format(date);
}
