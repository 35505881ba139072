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
 *  another type): a dash alone, without a unit or a currency. */
export const NO_FIGURE = "–";

/** A number the formatters can write. */
export function isFigure(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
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
  if (!isFigure(value)) return NO_FIGURE;
  return format(wholeFormat, value).replace(/,/g, " ");
}

/** Exactly one decimal, en-GB (thousands keep their ","). */
function oneDecimal(value: number): string {
  return format(oneDecimalFormat, value);
}

function upToOneDecimal(value: number): string {
  return format(upToOneDecimalFormat, value);
}

export function formatKm(km: Figure): string {
  return isFigure(km) ? `${formatNumber(km)} km` : NO_FIGURE;
}

export function formatMiles(km: Figure): string {
  return isFigure(km) ? `${formatNumber(km / KM_PER_MILE)} mi` : NO_FIGURE;
}

/** Miles when the driver's unit is "mi", else kilometres. */
export function formatDistance(km: Figure, unit: string | null | undefined): string {
  return unit === "mi" ? formatMiles(km) : formatKm(km);
}

export function formatMph(kmh: Figure): string {
  return isFigure(kmh) ? `${formatNumber(kmh / KM_PER_MILE)} mph` : NO_FIGURE;
}

/** "$" for American Truck Simulator, "€" for anything else (a job without a game included). */
export function formatMoney(amount: Figure, game?: string | null): string {
  return isFigure(amount) ? `${game === "ats" ? "$" : "€"} ${formatNumber(amount)}` : NO_FIGURE;
}

/** A fraction from 0 to 1 as a percentage with at most one decimal: 0.035 gives "3.5 %". */
export function formatPercent(fraction: Figure): string {
  return isFigure(fraction) ? `${upToOneDecimal(fraction * 100)} %` : NO_FIGURE;
}

// The branch is chosen on the value before rounding: 99.96 gives "100.0".
function volume(value: Figure, unit: string): string {
  if (!isFigure(value)) return NO_FIGURE;
  return `${value < 100 ? oneDecimal(value) : formatNumber(value)} ${unit}`;
}

export function formatLitres(litres: Figure): string {
  return volume(litres, "l");
}

/** US gallons. */
export function formatGallons(litres: Figure): string {
  return volume(isFigure(litres) ? litres / LITRES_PER_GALLON : null, "gal");
}

export interface FuelEconomy {
  litresPer100Km: string;
  mpg: string;
}

/** Consumption in both units, or null while there is too little to tell (under 1 km, no fuel). */
export function fuelEconomy(
  litres: number | null | undefined,
  km: number | null | undefined,
): FuelEconomy | null {
  // Negated comparisons, so that NaN is refused as well.
  if (litres == null || km == null || !(km >= 1) || !(litres > 0)) return null;
  return {
    litresPer100Km: `${oneDecimal((litres / km) * 100)} l/100 km`,
    mpg: `${oneDecimal(km / KM_PER_MILE / (litres / LITRES_PER_GALLON))} mpg`,
  };
}

export function formatPassengers(count: Figure): string {
  return isFigure(count) ? `${formatNumber(count)} passenger${count === 1 ? "" : "s"}` : NO_FIGURE;
}

/** The job's load as one or two lines, by the kind of job. */
export function cargoLines(
  job: Pick<JobInfo, "kind" | "cargo" | "cargo_mass_kg" | "passengers">,
): string[] {
  switch (job.kind) {
    case "passengers":
      return ["Coach route", job.passengers == null ? "Passengers" : formatPassengers(job.passengers)];
    case "car":
      return job.cargo === "" ? ["Delivery by car"] : ["Delivery by car", job.cargo];
    default:
      if (job.cargo_mass_kg != null && job.cargo_mass_kg > 0) {
        return [`${job.cargo}, ${upToOneDecimal(job.cargo_mass_kg / 1000)} t`];
      }
      return [job.cargo];
  }
}

/** The value of a goal or ladder step: distances in the driver's unit, jobs counted. */
export function formatMetric(value: Figure, metric: string | null | undefined, unit: string | null | undefined): string {
  if (!isFigure(value)) return NO_FIGURE;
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

/** "Today, 09:05", "Yesterday, 23:30", else "5 Mar". Days are counted between local calendar
 *  dates, so 00:30 today and 23:30 yesterday are one day apart. A time that is missing or cannot
 *  be read gives the empty text rather than breaking the page (or the first day of 1970, which is
 *  what a missing time reads as). */
export function formatDay(time: string | number | null | undefined, now: string | number | Date = Date.now()): string {
  if (typeof time !== "string" && !isFigure(time)) return "";
  const then = new Date(time);
  const today = new Date(now);
  if (Number.isNaN(then.getTime()) || Number.isNaN(today.getTime())) return "";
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
