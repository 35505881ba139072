// Payloads as the tracker and the web service send them, for the browser tests.
import { exampleNotice, exampleSummary, unlinkedStatus } from "../../src/bridge/fixtures";
import type { GameReport, GamesReport, PopupNotice, Settings, Status, Summary, UpdateInfo } from "../../src/lib/types";

export const unlinked: Status = unlinkedStatus;

export const linked: Status = { ...unlinked, linked: true, driver_name: "marta_k" };

export const driving: Status = {
  ...linked,
  game: "ets2",
  current_job: {
    source_city: "Rotterdam",
    destination_city: "Hamburg",
    source_company: "Tradeaux",
    destination_company: "Nordlicht",
    cargo: "Steel coils",
    cargo_mass_kg: 18500,
    planned_distance_km: 482,
    income: 12840,
    kind: "cargo",
  },
};

const finished = (daysAgo: number, hour: number) => {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  d.setHours(hour, 5, 0, 0);
  return d.toISOString();
};

export const summary: Summary = {
  ...exampleSummary,
  driver: { ...exampleSummary.driver, name: "Marta Kowalska" },
  recent: [
    {
      id: "j-301", sourceCity: "Rotterdam", destCity: "Hamburg", game: "ets2", kind: "cargo", passengers: null,
      cargo: "Steel coils", multiplayer: false, finishedAt: finished(0, 14), drivenKm: 482.4, income: 12840,
      status: "delivered", flag: null,
    },
    {
      id: "j-300", sourceCity: "Kraków", destCity: "Brno", game: "ets2", kind: "passengers", passengers: 1234,
      cargo: "", multiplayer: true, finishedAt: finished(1, 9), drivenKm: 160.9344, income: 5320,
      status: "flagged",
      flag: {
        notes: ["The route jumped 41 km between two points.", "The truck stood still for the last 20 minutes."],
        next: "A moderator looks at it within a day.",
        fix: "Keep Quobe running while you drive.",
      },
    },
    {
      id: "j-299", sourceCity: "Phoenix", destCity: "Las Vegas", game: "ats", kind: "car", passengers: null,
      cargo: "Pickup truck", multiplayer: false, finishedAt: finished(4, 18), drivenKm: 486.1, income: 4100,
      status: "cancelled", flag: null,
    },
    {
      id: "j-298", sourceCity: "Sacramento", destCity: "Reno", game: "ats", kind: "passengers", passengers: null,
      cargo: "", multiplayer: false, finishedAt: finished(6, 7), drivenKm: 212, income: 2950,
      status: "rejected", flag: null,
    },
    {
      id: "j-297", sourceCity: "Lyon", destCity: "Genève", game: "ets2", kind: "passengers", passengers: 1,
      cargo: "", multiplayer: false, finishedAt: finished(9, 12), drivenKm: 151, income: 1780,
      status: "delivered", flag: null,
    },
  ],
};

const folder = (name: string) => `/home/marta/.steam/steam/steamapps/common/${name}`;

export function game(id: "ets2" | "ats", change: Partial<GameReport> = {}): GameReport {
  const name = id === "ets2" ? "Euro Truck Simulator 2" : "American Truck Simulator";
  return {
    game: id,
    name,
    installed: true,
    folder: folder(name),
    plugins_folder: `${folder(name)}/bin/linux_x64/plugins`,
    plugin: "missing",
    old_plugin: false,
    ...change,
  };
}

export const games = (...list: GameReport[]): GamesReport => ({ supported: true, steam_found: true, games: list });

export const settings: Settings = {
  start_at_login_supported: true,
  start_at_login: false,
  job_notifications: true,
  discord_status: true,
  testing_copy: null,
  tray_available: true,
};

export const update = (change: Record<string, unknown>): UpdateInfo =>
  ({ current_version: "0.7.1", ...change }) as UpdateInfo;

/** The popup's notices: a delivery with a new rank and an achievement, a cancelled job, and a job
 *  held for review. */
export const delivered: PopupNotice = exampleNotice;

export const cancelled: PopupNotice = {
  ...exampleNotice,
  status: "cancelled",
  job_id: "j-302",
  from: "Phoenix",
  to: "Las Vegas",
  facts: ["164 km", "Singleplayer"],
  rank: null,
  achievements: [],
  summary: "Phoenix → Las Vegas, cancelled",
};

export const flagged: PopupNotice = {
  ...exampleNotice,
  status: "flagged",
  job_id: "j-303",
  from: "Kraków",
  to: "Brno",
  facts: ["301 km", "€ 5 320", "TruckersMP"],
  rank: null,
  achievements: [],
  flag: {
    notes: ["The route jumped 41 km between two points.", "The truck stood still for the last 20 minutes."],
    next: "A moderator looks at it within a day.",
    fix: "Keep Quobe running while you drive.",
  },
  summary: "Kraków → Brno, waiting for review",
};

/** A text at its longest: `length` characters of `word` over and over, with no place to break a
 *  line, as a company, a driver or a city may be named. */
export const unbroken = (word: string, length = 200) => word.repeat(Math.ceil(length / word.length)).slice(0, length);

/** Every text of the status that a window shows, at its longest. */
export const longStatus: Status = {
  ...driving,
  driver_name: unbroken("Kowalska"),
  game_problem: unbroken("Unreadable"),
  current_job: {
    ...driving.current_job!,
    source_city: unbroken("Rotterdam"),
    destination_city: unbroken("Hamburg"),
    source_company: unbroken("Tradeaux"),
    destination_company: unbroken("Nordlicht"),
    cargo: unbroken("Steelcoils"),
  },
  live: { speed_kmh: 81, driven_km: 120, fuel_used_l: 41, cargo_damage: 0.02, paused: false, multiplayer: true, x: 0, z: 0 },
  queued: 3,
  last_result: unbroken("Saved"),
  last_job_id: "j-301",
  last_flag: { notes: [unbroken("Jumped")], next: unbroken("Moderator"), fix: unbroken("Keeprunning") },
  last_rank_up: { rank: unbroken("Captain"), previous: null },
  last_achievements: [{ id: "a1", title: unbroken("Longhaul"), description: unbroken("Morethan") }],
  testing: { on: true, queued: 2, last_sent_at: null, problem: unbroken("Testingsite") },
};

/** Every text of the summary that a window shows, at its longest. */
export const longSummary: Summary = {
  ...summary,
  driver: { ...summary.driver, name: unbroken("Kowalska") },
  company: {
    name: unbroken("Speditionsgesellschaft"),
    slug: "nordlicht",
    rank: { current: unbroken("Roadcaptain"), next: { name: unbroken("Convoylead"), minKm: 20_000 }, kmInCompany: 15_400 },
  },
  // Both cities long, and one long beside a short one.
  recent: summary.recent!.map((job, i) => ({
    ...job,
    sourceCity: unbroken("Rotterdam"),
    destCity: i === 2 ? job.destCity : unbroken("Hamburg"),
    cargo: unbroken("Steelcoils"),
    flag: job.flag && { notes: [unbroken("Jumped")], next: unbroken("Moderator"), fix: unbroken("Keeprunning") },
  })),
};

/** A notice whose every text is at its longest. */
export const longNotice: PopupNotice = {
  ...exampleNotice,
  from: unbroken("Rotterdam"),
  to: unbroken("Hamburg"),
  facts: [unbroken("Kilometres"), "€ 12 840"],
  rank: unbroken("Roadcaptain"),
  achievements: [{ id: "a1", title: unbroken("Longhaul"), description: unbroken("Morethan") }],
  flag: { notes: [unbroken("Jumped")], next: unbroken("Moderator"), fix: unbroken("Keeprunning") },
};

/** The summary of a driver with `count` jobs in the History, the jobs of `summary` over and over;
 *  those at the places in `changed` earned 99 999 instead. */
export function longHistory(count: number, changed: number[] = []): Summary {
  const jobs = summary.recent!;
  return {
    ...summary,
    recent: Array.from({ length: count }, (_, i) => ({
      ...jobs[i % jobs.length],
      id: `j-${count - i}`,
      ...(changed.includes(i) && { income: 99_999 }),
    })),
  };
}
