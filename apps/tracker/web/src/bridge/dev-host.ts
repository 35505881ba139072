// The made-up tracker behind `npm run dev`: a linked driver with a company, a few finished jobs,
// one game whose plug-in is missing and an update on offer. The commands change this state as the
// tracker would and push "status" and "update" events, so every flow can be tried in a browser.
// window.__quobeHost is the host: __quobeHost.emit("tray-notice", null) opens the close notice.

import type { GamesReport, Settings, Status, UpdateInfo } from "../lib/types";
import { type FakeHost, installFakeHost } from "./fake-host";
import { exampleGames, exampleNotice, exampleSettings, exampleStatus, exampleSummary, exampleUpdate } from "./fixtures";

// The host's own state, changed by the commands as the tracker's would be.
const status: Status = { ...exampleStatus };
let games: GamesReport = exampleGames;
let settings: Settings = exampleSettings;
let update: UpdateInfo = exampleUpdate;

/** The status as the tracker hands it out: a copy with a number of its own, higher than every
 *  earlier one's. */
function snapshot(): Status {
  status.sequence += 1;
  return { ...status };
}

function publish(host: FakeHost, change: Partial<Status>) {
  Object.assign(status, change);
  host.emit("status", snapshot());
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
      get_status: () => ({ ok: snapshot(), delayMs: 300 }),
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
