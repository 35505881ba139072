// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createBridge } from "../../src/bridge/bridge";
import { type Answer, FakeHost, type Script } from "../../src/bridge/fake-host";
import { unlinkedStatus } from "../../src/bridge/fixtures";
import { StatusStore } from "../../src/lib/status-store";
import { GamesStore, toPluginError } from "../../src/main/games-store";
import { CommandRunner } from "../../src/main/runner";
import { SettingsStore } from "../../src/main/settings-store";
import { SUMMARY_PERIOD_MS, SummaryStore } from "../../src/main/summary-store";
import { UpdateStore } from "../../src/main/update-store";
import type { GameReport, GamesReport, Settings, Status } from "../../src/lib/types";

// Every answer of the fake host has arrived once a macrotask has run.
const settle = () => new Promise((done) => setTimeout(done, 0));

function setup(answers: Record<string, Script> = {}) {
  const host = new FakeHost({ answers });
  return { host, bridge: createBridge(host.transport) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("CommandRunner", () => {
  it.each<[string, Answer, string | null]>([
    ["a success", { ok: null }, null],
    ["a failure", { error: "Couldn't reach Quobe." }, "Couldn't reach Quobe."],
    ["a failure that is an object", { error: { kind: "x", message: "y" } }, "y"],
  ])("is busy while %s runs and keeps its error text", async (_name, answer, error) => {
    const { host, bridge } = setup({ start_link: { hold: true } });
    const runner = new CommandRunner(bridge);
    const run = runner.run("start_link");
    expect(runner.state).toEqual({ busy: true, error: null });
    await host.until(() => host.held("start_link") === 1);
    host.release("start_link", answer);
    await run;
    expect(runner.state).toEqual({ busy: false, error });
    expect(host.calls).toEqual([{ command: "start_link", args: {} }]);
  });

  it("clears the error when the next run starts and stays busy until every run has ended", async () => {
    const { host, bridge } = setup({ unlink: [{ error: "No." }, { hold: true }], cancel_link: { hold: true } });
    const runner = new CommandRunner(bridge);
    await runner.run("unlink");
    expect(runner.state.error).toBe("No.");
    const first = runner.run("unlink");
    expect(runner.state.error).toBeNull();
    const second = runner.run("cancel_link");
    await host.until(() => host.held() === 2);
    host.release("unlink", { ok: null });
    await first;
    expect(runner.state.busy).toBe(true);
    host.release("cancel_link", { ok: null });
    await second;
    expect(runner.state.busy).toBe(false);
  });
});

describe("StatusStore", () => {
  const copy = (sequence: number, driver_name: string): Status => ({ ...unlinkedStatus, sequence, driver_name });
  type Arrival = ["push" | "reading", number];

  it.each<[string, Arrival, Arrival, string]>([
    ["a newer reading after a push", ["push", 5], ["reading", 6], "reading"],
    ["an older reading after a push", ["push", 6], ["reading", 5], "push"],
    ["an older push after a reading", ["reading", 7], ["push", 6], "reading"],
    ["a newer push after a reading", ["reading", 6], ["push", 7], "push"],
    ["the same copy twice", ["push", 5], ["reading", 5], "reading"],
  ])("keeps the newer copy of a push and a reading that cross: %s", async (_name, first, second, kept) => {
    const { host, bridge } = setup({ get_status: { hold: true } });
    const store = new StatusStore(bridge);
    store.follow();
    await host.until(() => host.listening().includes("status"));
    const reading = store.read();
    await host.until(() => host.held("get_status") === 1);
    for (const [source, sequence] of [first, second]) {
      if (source === "push") host.emit("status", copy(sequence, source));
      else host.release("get_status", { ok: copy(sequence, source) });
      await settle();
    }
    await reading;
    expect(store.state.status?.driver_name).toBe(kept);
    store.stop();
  });

  it("shows a failed reading until a status comes, and never over one", async () => {
    const { bridge } = setup({
      get_status: [{ error: "The tracker did not answer." }, { ok: copy(2, "Marta") }, { error: "Not now." }],
    });
    const store = new StatusStore(bridge);
    await store.read();
    expect(store.state).toEqual({ status: null, error: "The tracker did not answer." });
    await store.read();
    expect(store.state).toEqual({ status: copy(2, "Marta"), error: null });
    await store.read();
    expect(store.state).toEqual({ status: copy(2, "Marta"), error: null });
  });

  it.each([
    ["follows the pushes", {}, ["listen status"]],
    ["reads once more after the registration when it catches up", { catchUp: true }, ["listen status", "invoke get_status"]],
  ])("%s, until it stops", async (_name, options, journal) => {
    const { host, bridge } = setup({ get_status: { ok: copy(1, "Marta") } });
    const store = new StatusStore(bridge);
    store.follow(options);
    await host.until(() => host.journal.length === journal.length);
    await settle();
    expect(host.journal).toEqual(journal);
    host.emit("status", copy(3, "Anna"));
    await settle();
    expect(store.state.status).toEqual(copy(3, "Anna"));
    store.stop();
    await host.until(() => host.listening().length === 0);
  });

  it("does not catch up once stopped before the registration was answered", async () => {
    const { host, bridge } = setup({ get_status: { ok: copy(1, "Marta") } });
    const store = new StatusStore(bridge);
    store.follow({ catchUp: true });
    store.stop();
    await host.until(() => host.journal.length === 2);
    await settle();
    expect(host.journal).toEqual(["listen status", "unlisten status"]);
  });
});

describe("SummaryStore", () => {
  const summary = { driver: { id: 1, name: "Marta", unit: "km" }, month: { km: 1, jobs: 1 }, allTime: { km: 1 }, company: null, recent: [] };

  it("reads the summary, and keeps the last one over a failure", async () => {
    const { host, bridge } = setup({ get_summary: [{ hold: true }, { error: "Couldn't reach Quobe." }, { ok: null }] });
    const store = new SummaryStore(bridge);
    store.follow(true);
    expect(store.state.loading).toBe(true);
    await host.until(() => host.held() === 1);
    host.release("get_summary", { ok: summary });
    await settle();
    expect(store.state).toEqual({ summary, error: null, loading: false });

    store.refresh();
    await settle();
    expect(store.state).toEqual({ summary, error: "Couldn't reach Quobe.", loading: false });

    // No longer linked, as far as the server is concerned: no summary and no error.
    store.refresh();
    await settle();
    expect(store.state).toEqual({ summary: null, error: null, loading: false });
    store.stop();
  });

  it("drops a refresh asked for while a request is under way", async () => {
    const { host, bridge } = setup({ get_summary: { hold: true } });
    const store = new SummaryStore(bridge);
    store.follow(true);
    store.refresh();
    store.follow(true); // a new last_job_id
    await settle();
    expect(host.callsOf("get_summary")).toHaveLength(1);
    host.release("get_summary", { ok: summary });
    await settle();
    store.refresh();
    await settle();
    expect(host.callsOf("get_summary")).toHaveLength(2);
    store.stop();
  });

  it("refreshes every five minutes and when the window becomes visible, while linked only", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { host, bridge } = setup({ get_summary: { ok: summary } });
    const store = new SummaryStore(bridge);
    const visibility = vi.spyOn(document, "visibilityState", "get");
    const count = () => host.callsOf("get_summary").length;

    store.follow(true);
    await settle();
    vi.advanceTimersByTime(SUMMARY_PERIOD_MS - 1);
    await settle();
    expect(count()).toBe(1);
    vi.advanceTimersByTime(1);
    await settle();
    expect(count()).toBe(2);
    // A new accepted job refreshes at once but does not start a second timer.
    store.follow(true);
    await settle();
    vi.advanceTimersByTime(SUMMARY_PERIOD_MS);
    await settle();
    expect(count()).toBe(4);

    visibility.mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(count()).toBe(4);
    visibility.mockReturnValue("visible");
    document.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(count()).toBe(5);

    store.follow(false);
    expect(store.state).toEqual({ summary: null, error: null, loading: false });
    vi.advanceTimersByTime(3 * SUMMARY_PERIOD_MS);
    document.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(count()).toBe(5);
  });

  it("never lets a summary asked for before unlinking show afterwards", async () => {
    const { host, bridge } = setup({ get_summary: { hold: true } });
    const store = new SummaryStore(bridge);
    store.follow(true);
    await host.until(() => host.held() === 1);
    store.follow(false);
    // Linked again while the old request still runs: a new one goes out at once.
    store.follow(true);
    await host.until(() => host.held() === 2);
    host.release("get_summary", { ok: { ...summary, driver: { ...summary.driver, name: "Old account" } } });
    await settle();
    expect(store.state.summary).toBeNull();
    expect(store.state.loading).toBe(true);
    host.release("get_summary", { ok: summary });
    await settle();
    expect(store.state.summary).toEqual(summary);
    store.stop();
  });
});

describe("UpdateStore", () => {
  const info = (state: string) => ({ current_version: "0.7.1", state });

  it("reads the state, then listens to its changes", async () => {
    const { host, bridge } = setup({ get_update: { ok: info("idle") } });
    const store = new UpdateStore(bridge);
    store.start();
    await host.until(() => host.listening().includes("update"));
    await settle();
    expect(host.journal).toEqual(["invoke get_update", "listen update"]);
    expect(store.state).toEqual({ info: info("idle"), error: null });
    host.emit("update", info("checking"));
    await settle();
    expect(store.state.info).toEqual(info("checking"));
    store.stop();
    await host.until(() => host.listening().length === 0);
  });

  it("keeps an event over an answer that was asked for before it", async () => {
    const { host, bridge } = setup({ get_update: { hold: true }, check_update: { hold: true } });
    const store = new UpdateStore(bridge);
    store.start();
    await host.until(() => host.listening().includes("update"));
    host.emit("update", info("checking"));
    host.release("get_update", { ok: info("idle") });
    await settle();
    expect(store.state.info).toEqual(info("checking"));

    // A check asked for after the last event counts.
    store.check();
    await host.until(() => host.held("check_update") === 1);
    host.release("check_update", { ok: info("up_to_date") });
    await settle();
    expect(store.state.info).toEqual(info("up_to_date"));
  });

  it.each([
    ["get_update", (store: UpdateStore) => store.start()],
    ["check_update", (store: UpdateStore) => store.check()],
    ["install_update", (store: UpdateStore) => store.install()],
  ])("shows a failure of %s as its text, cleared by the next check or install", async (command, act) => {
    const { bridge } = setup({ check_update: { ok: info("idle") }, [command]: { error: `${command} failed` } });
    const store = new UpdateStore(bridge);
    act(store);
    await settle();
    expect(store.state.error).toBe(`${command} failed`);
    if (command !== "check_update") {
      store.check();
      expect(store.state.error).toBeNull();
    }
  });
});

describe("GamesStore", () => {
  const report = (plugin: GameReport["plugin"], old = false): GamesReport => ({
    supported: true,
    steam_found: true,
    games: [
      { game: "ets2", name: "Euro Truck Simulator 2", installed: true, folder: "/g", plugins_folder: "/g/p", plugin, old_plugin: old },
    ],
  });

  it("reads the report at the start and whenever the window gains focus", async () => {
    const { host, bridge } = setup({ get_games: [{ ok: report("missing") }, { error: "The task was cancelled." }, { ok: report("ours") }] });
    const store = new GamesStore(bridge);
    store.start();
    await settle();
    expect(store.state.report).toEqual(report("missing"));
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(store.state).toMatchObject({ report: report("missing"), error: "The task was cancelled." });
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(store.state).toMatchObject({ report: report("ours"), error: null });
    store.stop();
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(host.callsOf("get_games")).toHaveLength(3);
  });

  it("installs one game at a time and remembers each fresh install once", async () => {
    const { host, bridge } = setup({ get_games: { ok: report("missing") }, install_plugin: { hold: true } });
    const store = new GamesStore(bridge);
    store.start();
    const install = store.install("ets2");
    expect(store.state.installing).toBe("ets2");
    await host.until(() => host.held("install_plugin") === 1);
    host.release("install_plugin", { ok: report("ours") });
    await expect(install).resolves.toBeNull();
    expect(store.state).toMatchObject({ report: report("ours"), installing: null, fresh: ["ets2"] });
    host.answer("install_plugin", { ok: report("ours") });
    await store.install("ets2");
    expect(store.state.fresh).toEqual(["ets2"]);
    expect(host.callsOf("install_plugin").map((c) => c.args)).toEqual([{ game: "ets2" }, { game: "ets2" }]);
    store.dismissFresh();
    expect(store.state.fresh).toEqual([]);
    store.stop();
  });

  it.each([
    ["install", "install_plugin"],
    ["removeOld", "remove_old_plugin"],
  ] as const)("%s gives the plug-in error back and changes nothing else", async (action, command) => {
    const failure = { kind: "in_use", message: "Close Euro Truck Simulator 2 and try again." };
    const { bridge } = setup({ get_games: { ok: report("missing", true) }, [command]: { error: failure } });
    const store = new GamesStore(bridge);
    store.start();
    await settle();
    await expect(store[action]("ets2")).resolves.toEqual(failure);
    expect(store.state).toEqual({ report: report("missing", true), error: null, installing: null, fresh: [] });
    store.stop();
  });

  it("removes the old plug-in without counting it as an install", async () => {
    const { bridge } = setup({ get_games: { ok: report("ours", true) }, remove_old_plugin: { ok: report("ours") } });
    const store = new GamesStore(bridge);
    store.start();
    await expect(store.removeOld("ets2")).resolves.toBeNull();
    expect(store.state).toMatchObject({ report: report("ours"), fresh: [] });
    store.stop();
  });

  it("does not let a check that began before an install ended undo its report", async () => {
    const { host, bridge } = setup({ get_games: { hold: true }, install_plugin: { hold: true } });
    const store = new GamesStore(bridge);
    store.start(); // check 1, before the install
    const install = store.install("ets2");
    await host.until(() => host.held("install_plugin") === 1);
    window.dispatchEvent(new Event("focus")); // check 2, during the install
    await host.until(() => host.held("get_games") === 2);
    host.release("install_plugin", { ok: report("ours") });
    await install;
    host.release("get_games", { ok: report("missing") });
    host.release("get_games", { ok: report("missing") });
    await settle();
    expect(store.state.report).toEqual(report("ours"));

    // A check that begins after it counts again.
    host.answer("get_games", { ok: report("other_build") });
    await store.refresh();
    expect(store.state.report).toEqual(report("other_build"));
    store.stop();
  });
});

describe("toPluginError", () => {
  it.each([
    [{ kind: "bad_bundle", message: "Install Quobe again." }, { kind: "bad_bundle", message: "Install Quobe again." }],
    [{ kind: "in_use", message: "Close it.", extra: 1 }, { kind: "in_use", message: "Close it." }],
    ["invalid args `game`", { kind: "failed", message: "invalid args `game`" }],
    [{ message: "no kind" }, { kind: "failed", message: "no kind" }],
    [{ kind: "in_use" }, { kind: "failed", message: '{"kind":"in_use"}' }],
    [null, { kind: "failed", message: "null" }],
  ])("%o", (failure, error) => {
    expect(toPluginError(failure)).toEqual(error);
  });
});

describe("SettingsStore", () => {
  const settings: Settings = {
    start_at_login_supported: true,
    start_at_login: false,
    job_notifications: true,
    discord_status: true,
    testing_copy: null,
    tray_available: true,
  };

  it.each([
    ["setStartAtLogin", "set_start_at_login", "start_at_login"],
    ["setJobNotifications", "set_job_notifications", "job_notifications"],
    ["setDiscordStatus", "set_discord_status", "discord_status"],
    ["setTestingCopy", "set_testing_copy", "testing_copy"],
  ] as const)("%s saves with %s and takes the settings it answers", async (setter, command, key) => {
    const saved = { ...settings, [key]: true };
    const { host, bridge } = setup({ get_settings: { ok: settings }, [command]: { hold: true } });
    const store = new SettingsStore(bridge);
    store.start();
    await settle();
    const save = store[setter](true);
    expect(store.state.saving).toBe(true);
    await host.until(() => host.held(command) === 1);
    expect(host.callsOf(command)[0].args).toEqual({ enabled: true });
    host.release(command, { ok: saved });
    await save;
    expect(store.state).toEqual({ settings: saved, error: null, saving: false });
  });

  it("keeps the last settings when a save fails, and clears the text at the next save", async () => {
    const { bridge } = setup({
      get_settings: { ok: settings },
      set_discord_status: [{ error: "Couldn't save the setting: read-only file system" }, { ok: settings }],
    });
    const store = new SettingsStore(bridge);
    store.start();
    await settle();
    await store.setDiscordStatus(false);
    expect(store.state).toEqual({ settings, error: "Couldn't save the setting: read-only file system", saving: false });
    const again = store.setDiscordStatus(false);
    expect(store.state.error).toBeNull();
    await again;
  });

  it("stays without settings when they cannot be read", async () => {
    const { bridge } = setup({ get_settings: { error: "Couldn't read prefs.json" } });
    const store = new SettingsStore(bridge);
    store.start();
    await settle();
    expect(store.state).toEqual({ settings: null, error: "Couldn't read prefs.json", saving: false });
  });
});
