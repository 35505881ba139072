// Payloads as the tracker sends them: a tracker not linked yet, a linked tester, a driver's summary
// from the web service, a popup notice, a games report, settings and an update on offer. The
// development host starts from them and the tests build their cases on them.

import type { GamesReport, PopupNotice, Settings, Status, Summary, UpdateInfo } from "../lib/types";

/** A tracker that is not linked, sees no game and has nothing to send. */
export const unlinkedStatus: Status = {
  linked: false,
  driver_name: null,
  game: null,
  game_problem: null,
  current_job: null,
  live: null,
  queued: 0,
  last_result: null,
  last_job_id: null,
  last_flag: null,
  last_rank_up: null,
  last_achievements: [],
  unreachable: false,
  last_error: null,
  pairing: null,
  testing: null,
  sequence: 1,
};

/** A linked driver who tests: the copies of finished jobs are on. */
export const exampleStatus: Status = {
  ...unlinkedStatus,
  linked: true,
  driver_name: "Marta K.",
  testing: { on: true, queued: 0, last_sent_at: null, problem: null },
};

const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();

/** A driver in a company, with a few finished jobs. */
export const exampleSummary: Summary = {
  driver: { id: "marta-k", name: "Marta K.", unit: "km" },
  month: { km: 3412, jobs: 9 },
  allTime: { km: 48210 },
  company: {
    name: "Nordlicht Logistics",
    slug: "nordlicht",
    rank: { current: "Senior driver", next: { name: "Road captain", minKm: 20000 }, kmInCompany: 15400 },
  },
  recent: [
    { id: "j-301", sourceCity: "Rotterdam", destCity: "Hamburg", game: "ets2", kind: "cargo", passengers: null, cargo: "Steel coils", multiplayer: false, finishedAt: hoursAgo(1), drivenKm: 482.4, income: 12840, status: "delivered", flag: null },
    { id: "j-300", sourceCity: "Kraków", destCity: "Brno", game: "ets2", kind: "passengers", passengers: 38, cargo: "", multiplayer: true, finishedAt: hoursAgo(26), drivenKm: 301.2, income: 5320, status: "flagged", flag: { notes: ["The route jumped 41 km between two points."], next: "A moderator looks at it within a day.", fix: "Keep the tracker running while you drive." } },
    { id: "j-299", sourceCity: "Phoenix", destCity: "Las Vegas", game: "ats", kind: "car", passengers: null, cargo: "Pickup truck", multiplayer: false, finishedAt: hoursAgo(80), drivenKm: 486.1, income: 4100, status: "cancelled", flag: null },
  ],
};

/** The popup's notice of a delivery that brought a new rank and an achievement. */
export const exampleNotice: PopupNotice = {
  status: "delivered",
  job_id: "j-301",
  from: "Rotterdam",
  to: "Hamburg",
  facts: ["482 km", "€ 12 840", "Singleplayer"],
  rank: "Senior driver",
  flag: null,
  achievements: [{ id: "long-haul", title: "Long haul", description: "A delivery of more than 450 km." }],
  summary: "Rotterdam → Hamburg, new rank: Senior driver",
};

/** ETS2 with its plug-in missing and the old one still there; ATS not installed. */
export const exampleGames: GamesReport = {
  supported: true,
  steam_found: true,
  games: [
    { game: "ets2", name: "Euro Truck Simulator 2", installed: true, folder: "/home/marta/.steam/steam/steamapps/common/Euro Truck Simulator 2", plugins_folder: "/home/marta/.steam/steam/steamapps/common/Euro Truck Simulator 2/bin/linux_x64/plugins", plugin: "missing", old_plugin: true },
    { game: "ats", name: "American Truck Simulator", installed: false, folder: null, plugins_folder: null, plugin: null, old_plugin: false },
  ],
};

export const exampleSettings: Settings = {
  start_at_login_supported: true,
  start_at_login: false,
  job_notifications: true,
  discord_status: true,
  testing_copy: true,
  tray_available: true,
};

/** An update on offer. */
export const exampleUpdate: UpdateInfo = { current_version: "0.7.1", state: "available", version: "0.8.0", notes: "Faster start.\nThe map follows your truck." };
