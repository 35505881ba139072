// How much a "status" push costs the Live page while the player drives: 1000 pushes of a drive,
// one every 250 ms of the page's clock (a fake clock, so the replay takes seconds rather than four
// minutes), each followed by a frame, against Debian's Chromium with the map served locally.
// Prints the renderer's time per push in script, style and layout, less what the same loop costs
// with pushes that are encoded but not delivered. Run by `make bench`; it asserts nothing.
// QUOBE_BENCH_PUSHES=<n> replays n pushes instead: `make test` runs it so, briefly, only to see that
// it still runs.
import { afterAll, beforeAll, it } from "vitest";
import type { LiveInfo, Status } from "../../src/lib/types";
import { driving, summary } from "../browser/fixtures";
import { host } from "../browser/harness";
import { mainWindow } from "../browser/main-window";
import { type MapServer, startMapServer } from "../browser/map-server";

const PUSHES = Number(process.env.QUOBE_BENCH_PUSHES ?? 1000);
const WARM_UP = Math.min(50, PUSHES);
const PACE_MS = 250;

const { openMain } = mainWindow();
let maps: MapServer;

beforeAll(async () => {
  maps = await startMapServer();
  maps.cities("ets2", JSON.stringify(Array.from({ length: 400 }, (_, i) => ({ name: `Town ${i}`, x: (i % 20) * 3000 - 30_000, z: Math.floor(i / 20) * 3000 - 30_000 }))));
});

afterAll(async () => {
  await maps?.close();
});

/** The n-th push of a drive east at about 80 km/h, with the speed and the fuel changing. */
function push(n: number): Status {
  const seconds = (n * PACE_MS) / 1000;
  const speed = 78 + 6 * Math.sin(n / 37);
  const driven = 120 + (seconds * 80) / 3600;
  const live: LiveInfo = {
    speed_kmh: speed,
    driven_km: driven,
    fuel_used_l: 41 + (driven - 120) * 0.34,
    cargo_damage: 0.021 + Math.floor(n / 400) * 0.003,
    paused: false,
    multiplayer: false,
    // 80 km/h at 19 m per unit of the map.
    x: (seconds * 80_000) / 3600 / 19,
    z: 40 * Math.sin(seconds / 30),
  };
  return { ...driving, live };
}

it(`replays ${PUSHES} status pushes into the Live page`, async () => {
  const page = await openMain({
    get_status: { ok: push(0) },
    get_summary: { ok: { ...summary, site: { map: { ets2: maps.config("ets2") } } } },
  });
  await page.getByText("Rotterdam").first().waitFor();
  // A frame of the real clock, taken before the page's clock is replaced.
  await page.evaluate(() => {
    const w = window as unknown as { __push: (deliver: boolean, payload: unknown) => Promise<void> };
    const fake = (window as unknown as { __quobeHost: { emit(n: string, p: unknown): boolean } }).__quobeHost;
    const nextFrame = window.requestAnimationFrame.bind(window);
    // Each push arrives in a task of its own, as a message from the tracker does.
    const arrival = new MessageChannel();
    let next: { deliver: boolean; payload: unknown; done(): void };
    let encoded = "";
    arrival.port1.onmessage = () => {
      // The tracker encodes a push outside the page, the stand-in inside it: the loop without
      // delivery encodes it the same way, which leaves that cost out of the figures.
      if (next.deliver) fake.emit("status", next.payload);
      else encoded = JSON.stringify({ type: 1, object: "quobe", signal: 5, args: ["status", JSON.stringify(next.payload)] });
      nextFrame(() => next.done());
    };
    w.__push = (deliver, payload) =>
      new Promise((done) => {
        next = { deliver, payload, done: () => done(void encoded) };
        arrival.port2.postMessage(null);
      });
  });
  await page.clock.install();
  await host(page).listens("status");

  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  const metrics = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const value = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0;
    return { script: value("ScriptDuration"), style: value("RecalcStyleDuration"), layout: value("LayoutDuration"), task: value("TaskDuration") };
  };

  // Each round: one push (delivered, or only encoded), a frame, and 250 ms more on the page's clock.
  async function replay(from: number, count: number, deliver: boolean) {
    const before = await metrics();
    for (let n = from; n < from + count; n++) {
      await page.evaluate(([deliver, payload]) => (window as unknown as { __push(d: boolean, p: unknown): Promise<void> }).__push(deliver, payload), [deliver, push(n)] as const);
      await page.clock.runFor(PACE_MS);
    }
    const after = await metrics();
    const per = (key: keyof typeof before) => ((after[key] - before[key]) * 1000) / count;
    return { script: per("script"), style: per("style"), layout: per("layout"), task: per("task") };
  }

  await replay(1, WARM_UP, true);
  const idle = await replay(WARM_UP + 1, PUSHES, false);
  const live = await replay(WARM_UP + 1, PUSHES, true);

  const ms = (value: number) => value.toFixed(3).padStart(8);
  const rows = [
    ["", "script", "style", "layout", "task"],
    ["pushes", ...[live.script, live.style, live.layout, live.task].map(ms)],
    ["loop alone", ...[idle.script, idle.style, idle.layout, idle.task].map(ms)],
    ["per push", ...[live.script - idle.script, live.style - idle.style, live.layout - idle.layout, live.task - idle.task].map(ms)],
  ];
  const table = rows.map(([name, ...cells]) => `${name.padEnd(12)}${cells.map((c) => c.padStart(9)).join("")}`).join("\n");
  console.log(`Live page, ${PUSHES} "status" pushes at one per ${PACE_MS} ms of page time, ms of renderer time per push:\n${table}`);
  await page.close();
}, 600_000);
