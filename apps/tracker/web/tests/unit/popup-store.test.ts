// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createBridge } from "../../src/bridge/bridge";
import { FakeHost } from "../../src/bridge/fake-host";
import type { PopupNotice } from "../../src/lib/types";
import { LEAVE_MS, PopupStore, SHOW_MS } from "../../src/popup/popup-store";

const notice: PopupNotice = {
  status: "delivered",
  job_id: "j-1",
  from: "Berlin",
  to: "Praha",
  facts: [],
  rank: null,
  achievements: [],
  flag: null,
  summary: "",
};

const marked = window as unknown as { quobeOffScreen?: boolean };

afterEach(() => {
  delete marked.quobeOffScreen;
  vi.useRealTimers();
});

/** Expects the card to stay `ms` more, then to slide out and the window to be closed; ends the store. */
async function expectShownFor(ms: number, store: PopupStore, host: FakeHost) {
  await vi.advanceTimersByTimeAsync(ms - 1);
  expect(store.state.leaving).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(store.state.leaving).toBe(true);
  await vi.advanceTimersByTimeAsync(LEAVE_MS);
  expect(host.callsOf("popup_close")).toHaveLength(1);
  store.stop();
}

describe("PopupStore", () => {
  // The tracker keeps the popup's window off the screen until its page has painted: the notice's
  // time runs from when the window is on the screen, however long that took.
  it.each([
    { what: "a page in a browser, on the screen from the start", offScreen: false, cameAfterMs: 0 },
    { what: "a window that comes on the screen 5 s after the notice", offScreen: true, cameAfterMs: 5_000 },
  ])("shows the notice its whole time on the screen: $what", async ({ offScreen, cameAfterMs }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    if (offScreen) marked.quobeOffScreen = true;
    const host = new FakeHost({ answers: { popup_notice: { ok: notice }, popup_close: { ok: null } } });
    const store = new PopupStore(createBridge(host.transport));
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.notice?.to).toBe("Praha");
    expect(store.state.onScreen).toBe(!offScreen);

    await vi.advanceTimersByTimeAsync(cameAfterMs);
    if (offScreen) {
      expect(store.state.leaving).toBe(false);
      marked.quobeOffScreen = false;
      window.dispatchEvent(new Event("quobe-on-screen"));
      expect(store.state.onScreen).toBe(true);
    }
    await expectShownFor(SHOW_MS, store, host);
  });

  // The page's own pointer events may miss the pointer going (a fast move, a jump, the game taking
  // it); the tracker's word that it left the window lets the time run on as the page's would.
  it("goes on with what was left when the tracker says the pointer left the window", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const host = new FakeHost({ answers: { popup_notice: { ok: notice }, popup_close: { ok: null } } });
    const store = new PopupStore(createBridge(host.transport));
    store.start();
    await vi.advanceTimersByTimeAsync(3_000);
    store.hover(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.state.leaving).toBe(false);

    window.dispatchEvent(new Event("quobe-pointer-left"));
    await expectShownFor(SHOW_MS - 3_000, store, host);
  });
});
