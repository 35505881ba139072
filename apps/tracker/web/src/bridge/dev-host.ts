// The made-up tracker behind `npm run dev`: a linked driver with a company, a few finished jobs,
// one game whose plug-in is missing and an update on offer. The commands change this state as the
// tracker would and push "status" and "update" events, so every flow can be tried in a browser.
// window.__quobeHost is the host: __quobeHost.emit("tray-notice", null) opens the close notice.

import type { GamesReport, PopupNotice, Settings, Status, Summary, UpdateInfo } from "../lib/types";
import { type FakeHost, installFakeHost } from "./fake-host";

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
};

const status: Status = {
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

let games: GamesReport = {
  supported: true,
  steam_found: true,
  games: [
    { game: "ets2", name: "Euro Truck Simulator 2", installed: true, folder: "/home/marta/.steam/steam/steamapps/common/Euro Truck Simulator 2", plugins_folder: "/home/marta/.steam/steam/steamapps/common/Euro Truck Simulator 2/bin/linux_x64/plugins", plugin: "missing", old_plugin: true },
    { game: "ats", name: "American Truck Simulator", installed: false, folder: null, plugins_folder: null, plugin: null, old_plugin: false },
  ],
};

let settings: Settings = {
  start_at_login_supported: true,
  start_at_login: false,
  job_notifications: true,
  discord_status: true,
  testing_copy: true,
};

let update: UpdateInfo = { current_version: "0.7.1", state: "available", version: "0.8.0", notes: "Faster start.\nThe map follows your truck." };

function publish(host: FakeHost, change: Partial<Status>) {
  Object.assign(status, change);
  host.emit("status", status);
}

function setUpdate(host: FakeHost, next: UpdateInfo) {
  update = next;
  host.emit("update", update);
}

const wait = (ms: number) => new Promise((done) => setTimeout(done, ms));

function setting(key: keyof Settings) {
  return ({ enabled }: Record<string, unknown>) => {
    settings = { ...settings, [key]: enabled };
    return { ok: settings, delayMs: 300 };
  };
}

export function installDevHost(target: Window) {
  installFakeHost(target, {
    fallback: { ok: null },
    answers: {
      get_status: () => ({ ok: status, delayMs: 300 }),
      get_summary: () => ({ ok: status.linked ? exampleSummary : null, delayMs: 500 }),
      get_games: () => ({ ok: games, delayMs: 400 }),
      get_settings: () => ({ ok: settings, delayMs: 200 }),
      get_update: () => ({ ok: update }),
      popup_notice: { ok: exampleNotice },
      start_link: (_args, host) => {
        setTimeout(() => publish(host, { pairing: { user_code: "QK7-M2P", verification_url: "https://quobe.app/link", open_failed: false } }), 400);
        return { ok: null, delayMs: 400 };
      },
      cancel_link: (_args, host) => {
        publish(host, { pairing: null });
        return { ok: null };
      },
      unlink: (_args, host) => {
        publish(host, { linked: false, driver_name: null });
        return { ok: null, delayMs: 300 };
      },
      install_plugin: async ({ game }) => {
        await wait(900);
        games = { ...games, games: games.games.map((g) => (g.game === game ? { ...g, plugin: "ours" } : g)) };
        return { ok: games };
      },
      remove_old_plugin: async ({ game }) => {
        await wait(600);
        games = { ...games, games: games.games.map((g) => (g.game === game ? { ...g, old_plugin: false } : g)) };
        return { ok: games };
      },
      set_start_at_login: setting("start_at_login"),
      set_job_notifications: setting("job_notifications"),
      set_discord_status: setting("discord_status"),
      set_testing_copy: ({ enabled }, host) => {
        settings = { ...settings, testing_copy: enabled as boolean };
        publish(host, { testing: { on: enabled as boolean, queued: 0, last_sent_at: null, problem: null } });
        return { ok: settings, delayMs: 300 };
      },
      check_update: async (_args, host) => {
        setUpdate(host, { current_version: "0.7.1", state: "checking" });
        await wait(1200);
        setUpdate(host, { current_version: "0.7.1", state: "available", version: "0.8.0", notes: "Faster start." });
        return { ok: update };
      },
      install_update: async (_args, host) => {
        const total = 14_200_000;
        for (let downloaded = 0; downloaded < total; downloaded += 1_400_000) {
          setUpdate(host, { current_version: "0.7.1", state: "downloading", downloaded, total });
          await wait(250);
        }
        const message = "The update couldn't be installed: this is the development page.";
        setUpdate(host, { current_version: "0.7.1", state: "failed", message });
        return { error: message };
      },
    },
  });
}
