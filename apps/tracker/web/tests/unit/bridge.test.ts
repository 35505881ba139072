import { describe, expect, expectTypeOf, it, vi } from "vitest";
import { type Bridge, createBridge, failureText, NO_TRACKER } from "../../src/bridge/bridge";
import { FakeHost } from "../../src/bridge/fake-host";
import { CommandRunner } from "../../src/main/runner";
import type { GamesReport, PopupNotice, Settings, Status, UpdateInfo } from "../../src/lib/types";

const tick = () => new Promise((done) => setTimeout(done, 0));

function connected(options: ConstructorParameters<typeof FakeHost>[0] = {}) {
  const host = new FakeHost(options);
  return { host, bridge: createBridge(host.transport) };
}

describe("invoke", () => {
  it("sends the named arguments as JSON and resolves with the result", async () => {
    const { host, bridge } = connected({ answers: { open_site: { ok: null }, get_status: { ok: { linked: true } } } });
    await expect(bridge.invoke("get_status")).resolves.toEqual({ linked: true });
    await expect(bridge.invoke("open_site", { path: "/jobs/7" })).resolves.toBeNull();
    expect(host.calls).toEqual([
      { command: "get_status", args: {} },
      { command: "open_site", args: { path: "/jobs/7" } },
    ]);
  });

  it.each([
    ["a text", "Couldn't save the setting: disk full", "Couldn't save the setting: disk full"],
    ["a plug-in error", { kind: "in_use", message: "Close the game." }, { kind: "in_use", message: "Close the game." }],
  ])("rejects with the failure as the tracker sent it: %s", async (_name, error, expected) => {
    const { bridge } = connected({ answers: { set_discord_status: { error } } });
    await expect(bridge.invoke("set_discord_status", { enabled: true })).rejects.toEqual(expected);
  });

  it("matches answers to calls when they come back in another order", async () => {
    const { host, bridge } = connected({ answers: { get_games: { hold: true }, get_update: { hold: true } } });
    const games = bridge.invoke("get_games");
    const update = bridge.invoke("get_update");
    await host.until(() => host.held() === 2);
    host.release("get_update", { ok: "update" });
    host.release("get_games", { ok: "games" });
    await expect(games).resolves.toBe("games");
    await expect(update).resolves.toBe("update");
  });

  it.each([
    ["an answer that is not JSON", true, "{", "The tracker sent an answer this page can't read."],
    ["a failure that is not JSON", false, "plain words", "plain words"],
  ])("rejects with a text for %s", async (_name, ok, payload, text) => {
    // The host keeps the call open and the test answers for it: the host's own answers are JSON.
    const host = new FakeHost({ answers: { get_status: { hold: true } } });
    const bridge = createBridge(host.transport);
    const call = bridge.invoke("get_status");
    await host.until(() => host.held() === 1);
    await tick();
    const send = host.transport.onmessage!;
    send({ data: JSON.stringify({ type: 1, object: "quobe", signal: 4, args: [1, ok, payload] }) });
    await expect(call).rejects.toBe(text);
  });

  it("fails with a text when the page is not inside the tracker", async () => {
    const bridge = createBridge(undefined);
    await expect(bridge.invoke("get_status")).rejects.toBe(NO_TRACKER);
    await expect(bridge.listen("status", () => {})).rejects.toBe(NO_TRACKER);
  });
});

describe("listen", () => {
  it("resolves once the tracker sends the events, and hands each payload to the handler", async () => {
    const { host, bridge } = connected();
    const seen = vi.fn();
    const registration = bridge.listen("status", seen);
    expect(host.emit("status", { linked: false })).toBe(false);
    await registration;
    expect(host.listening()).toEqual(["status"]);
    host.emit("status", { linked: true });
    host.emit("update", { state: "idle" });
    await tick();
    expect(seen.mock.calls).toEqual([[{ event: "status", payload: { linked: true } }]]);
  });

  it("asks the tracker once per event name and stops when the last handler goes", async () => {
    const { host, bridge } = connected();
    const a = vi.fn();
    const b = vi.fn();
    const stopA = await bridge.listen("update", a);
    const stopB = await bridge.listen("update", b);
    host.emit("update", 1);
    await tick();
    stopA();
    stopA();
    host.emit("update", 2);
    await tick();
    stopB();
    await host.until(() => host.listening().length === 0);
    expect(host.journal).toEqual(["listen update", "unlisten update"]);
    expect(a.mock.calls.map(([e]) => e.payload)).toEqual([1]);
    expect(b.mock.calls.map(([e]) => e.payload)).toEqual([1, 2]);

    // Listening again after that asks the tracker again.
    await bridge.listen("update", a);
    expect(host.journal).toEqual(["listen update", "unlisten update", "listen update"]);
  });

  it("unregisters a handler that is dropped before the registration resolved", async () => {
    const { host, bridge } = connected();
    const handler = vi.fn();
    const registration = bridge.listen("tray-notice", handler);
    registration.then((stop) => stop());
    await registration;
    await host.until(() => host.journal.length === 2);
    host.emit("tray-notice", null);
    await tick();
    expect(handler).not.toHaveBeenCalled();
  });
});

// Checked by the type check, not at run time: each line below is an error it must report.
describe("the command table", () => {
  it("makes a wrong name or argument a type error", () => {
    const wrong = (bridge: Bridge) => {
      // @ts-expect-error no such command
      void bridge.invoke("get_stauts");
      // @ts-expect-error the game is missing
      void bridge.invoke("install_plugin");
      // @ts-expect-error not a game
      void bridge.invoke("install_plugin", { game: "gta" });
      // @ts-expect-error the argument is named enabled
      void bridge.invoke("set_discord_status", { on: true });
      // @ts-expect-error a height is a number
      void bridge.invoke("popup_fit", { height: "120px" });
      // @ts-expect-error get_status takes no arguments
      void bridge.invoke("get_status", { fresh: true });
      // @ts-expect-error no such event
      void bridge.listen("statuses", () => {});
      // @ts-expect-error a command with arguments is not run without them
      void new CommandRunner(bridge).run("open_site");
    };
    expectTypeOf(wrong).toBeFunction();
  });

  it("gives each result and event value its type", () => {
    const read = async (bridge: Bridge) => {
      expectTypeOf(await bridge.invoke("get_status")).toEqualTypeOf<Status>();
      // The service's own JSON, read by readSummary.
      expectTypeOf(await bridge.invoke("get_summary")).toEqualTypeOf<unknown>();
      expectTypeOf(await bridge.invoke("install_plugin", { game: "ats" })).toEqualTypeOf<GamesReport>();
      expectTypeOf(await bridge.invoke("set_job_notifications", { enabled: false })).toEqualTypeOf<Settings>();
      expectTypeOf(await bridge.invoke("popup_notice")).toEqualTypeOf<PopupNotice | null>();
      await bridge.listen("update", ({ payload }) => expectTypeOf(payload).toEqualTypeOf<UpdateInfo>());
    };
    expectTypeOf(read).toBeFunction();
  });
});

describe("openUrl", () => {
  it("hands the address to the tracker without waiting for anything", async () => {
    const { host, bridge } = connected();
    bridge.openUrl("https://quobe.app/link");
    await host.until(() => host.opened.length === 1);
    expect(host.opened).toEqual(["https://quobe.app/link"]);
  });
});

describe("failureText", () => {
  it.each<[string, unknown, string]>([
    ["a text", "Couldn't reach Quobe.", "Couldn't reach Quobe."],
    ["an object with a message", { kind: "in_use", message: "Close the game first." }, "Close the game first."],
    ["an error", new Error("The channel closed."), "The channel closed."],
    ["an object without one", { code: 503, retry: null }, '{"code":503,"retry":null}'],
    ["an object whose message is no text", { message: { code: 1 } }, '{"message":{"code":1}}'],
    ["a list", ["one", 2], '["one",2]'],
    ["null", null, "null"],
    ["a number", 42, "42"],
  ])("shows %s as a player can read it", (_name, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
