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
