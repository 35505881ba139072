// The tracker's two card windows, the job popup and the tray panel, on a desktop as the player has
// it: the popup waits while the pointer rests on its card and goes once the pointer is gone,
// however it left; and the cards fill their windows where no compositing manager can show the
// windows' transparent margins (an X server without one draws them black), and float in them
// where one can, also when it came or went while the tracker ran.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { Desktop, WebService, drive, geometry, screenshot, until, visibleWindows, xdotool } from "./session.mjs";

const require = createRequire(join(process.env.QUOBE_WEB_DIR, "package.json"));
const { PNG } = require("playwright-core/lib/utilsBundle");

const jobsPath = "/api/v1/tracker/jobs";

const desktop = new Desktop();
const service = new WebService();
let copy;

before(async () => {
  await desktop.start();
  await service.reply("POST", jobsPath, 201, { id: "job-881", status: "verified", flag_reasons: [], rank_up: null, achievements: [] });
});
after(async () => {
  await desktop.stop();
  await service.stop();
});

const popupWindow = () => visibleWindows("Quobe").find((id) => geometry(id).width === 392);
const trayPanel = () => visibleWindows("Quobe").find((id) => geometry(id).width === 352);

/** Starts the tracker at login, linked, with one finished job from earlier in its queue: the upload
 *  at the start is accepted and the popup comes. Resolves to the popup's window. */
async function startWithAJobToSend() {
  // A copy left running by a test that failed would take this launch for a second one.
  if (copy && copy.exit === null) await quit();
  mkdirSync(desktop.dataFolder, { recursive: true });
  writeFileSync(join(desktop.dataFolder, "auth.json"), JSON.stringify({ token: "e2e-t0ken", driver_name: "Ana Lind" }));
  copyFileSync(join(process.env.QUOBE_SOURCE_DIR, "fuzz/queue/corpus/one.json"), join(desktop.dataFolder, "queue.json"));
  copy = desktop.launch(["--autostart"], { QUOBE_API_URL: await service.base });
  return until("the popup", popupWindow, 60_000);
}

async function quit() {
  copy.child.kill("SIGTERM");
  const exit = await Promise.race([copy.exited, sleep(30_000).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null }, copy.stderr);
}

/** The picture of the window's area, and its colour near each corner, [r, g, b]: 4 pixels in, past
 *  the card's border and the popup's countdown bar. */
function corners(name, area) {
  const png = PNG.sync.read(readFileSync(screenshot(name, area)));
  const at = (x, y) => [...png.data.subarray((png.width * y + x) * 4, (png.width * y + x) * 4 + 3)];
  const [right, bottom] = [png.width - 5, png.height - 5];
  return [at(4, 4), at(right, 4), at(4, bottom), at(right, bottom)];
}

// The card's own dark brown (its gradient runs from #221a13 to #17110c, the glow tints the top right
// corner), neither black nor the screen behind.
const cardColour = ([r, g, b]) => r >= 18 && r <= 90 && r > b && g >= b;

/** Once the window's page has settled after it came: its fit and its entrance are over. */
const settled = () => sleep(2000);

/** Rests the pointer on the popup's card past the card's 8 s, which it holds it for. */
async function restOnTheCard(popup) {
  const g = geometry(popup);
  xdotool("mousemove", String(g.x + Math.round(g.width / 2)), String(g.y + Math.round(g.height / 2)));
  await sleep(10_000);
  assert.ok(popupWindow(), "the pointer on the card holds the popup");
}

test("a popup with the pointer on its card waits, and goes when the pointer leaves straight from the card", async () => {
  const popup = await startWithAJobToSend();
  await restOnTheCard(popup);
  // No compositing manager: the card fills the window, with no black box around it.
  const colours = corners("card-popup-no-compositor", geometry(popup));
  assert.ok(colours.every(cardColour), `the corners are the card's: ${JSON.stringify(colours)}`);
  // The pointer jumps away from the card, as a game that takes the pointer makes it.
  xdotool("mousemove", "40", "400");
  await until("the popup gone", () => !popupWindow(), 15_000);
  assert.equal(copy.exit, null, copy.stderr);
});

/** Opens the tray panel from its icon, reads its corners (as `name`) once it has settled and
 *  closes it again: its area and those colours. */
async function panelCorners(name) {
  await desktop.clickTrayIcon(1);
  const panel = await until("the tray panel", trayPanel, 30_000);
  // Its page may refit it when it is told that the desktop now shows through it, or no more.
  await settled();
  const area = geometry(panel);
  const colours = corners(name, area);
  await desktop.clickTrayIcon(1);
  await until("the tray panel hidden", () => !trayPanel(), 10_000);
  return { area, colours };
}

test("without a compositing manager the tray panel's card fills its window", async () => {
  const { colours } = await panelCorners("card-tray-panel-no-compositor");
  assert.ok(colours.every(cardColour), `the corners are the card's: ${JSON.stringify(colours)}`);
});

/** Starts the compositing manager; resolves to its process once it composites. */
async function startCompositor() {
  const compositor = spawn("xcompmgr", [], { env: desktop.env, stdio: "ignore" });
  desktop.helpers.push(compositor);
  // It fills the screen behind the windows with its grey once it composites; without it, the
  // test's screen is black there.
  const free = { x: 100, y: 300, width: 8, height: 8 };
  await until("the compositing manager at work", () => corners("card-compositor-started", free).every(([r]) => r > 0), 30_000);
  await sleep(1000);
  return compositor;
}

async function stopCompositor(compositor) {
  compositor.kill("SIGTERM");
  await until("the compositing manager gone", () => compositor.exitCode !== null || compositor.signalCode !== null, 30_000);
  await sleep(500);
}

/** That a window's corners, `colours` while it was shown, are what the screen shows in `area`
 *  (read as `name`) once the window has gone: neither its card nor a dark box around it. */
function assertSeenThrough(colours, name, area) {
  assert.ok(colours.every((c) => !cardColour(c)), `the screen shows at the corners: ${JSON.stringify(colours)}`);
  assert.deepEqual(colours, corners(name, area), "the corners show what is behind the window");
}

/** That the card of the popup `popup` floats in its window: its corners, read (as `name`) once
 *  its page has settled, are the screen's there once it has gone by itself. */
async function assertPopupFloats(popup, name) {
  await settled();
  const area = geometry(popup);
  const colours = corners(name, area);
  await until("the popup gone", () => !popupWindow(), 15_000);
  await sleep(500);
  assertSeenThrough(colours, `${name}-behind`, area);
}

/** The same of the tray panel, opened from its icon and closed again. */
async function assertPanelFloats(name) {
  const { area, colours } = await panelCorners(name);
  await sleep(500);
  assertSeenThrough(colours, `${name}-behind`, area);
}

test("a compositing manager that comes while the tracker runs: the panel shown before it and the next popup float", async () => {
  // The tracker started without one, and its panel and popup have been on the screen (above).
  const compositor = await startCompositor();
  try {
    await assertPanelFloats("card-tray-panel-compositor-came");

    // The next popup comes with the next job sent: a short delivery played into this copy.
    const player = spawn(drive, ["--shm", desktop.env.QUOBE_TELEMETRY_SHM, "--speedup", "40", "--km", "2"], {
      env: desktop.env,
      stdio: "ignore",
    });
    const driven = new Promise((resolve) => player.on("exit", resolve));
    try {
      await assertPopupFloats(await until("the popup of the delivery", popupWindow, 120_000), "card-popup-compositor-came");
    } finally {
      player.kill("SIGTERM");
      await driven;
    }
    assert.equal(copy.exit, null, copy.stderr);
  } finally {
    // The next case starts one of its own.
    await stopCompositor(compositor);
  }
});

test("with a compositing manager the cards float in their windows, the screen showing around them", async () => {
  // Started before the tracker, as on the desktops that have one.
  await quit();
  const compositor = await startCompositor();

  await assertPopupFloats(await startWithAJobToSend(), "card-popup-compositor");
  await assertPanelFloats("card-tray-panel-compositor");

  // The compositing manager ends while the tracker runs: the panel it has made already is told at
  // its next show, and its card fills its window again.
  await stopCompositor(compositor);
  const { colours: filled } = await panelCorners("card-tray-panel-compositor-ended");
  assert.ok(filled.every(cardColour), `the corners are the card's: ${JSON.stringify(filled)}`);
  await quit();
});

test("a popup with the pointer on its card goes when another program takes the pointer there", async () => {
  const popup = await startWithAJobToSend();
  await restOnTheCard(popup);
  // As a game does when the player clicks into it: the pointer stays where it is, the game has it.
  const grabber = spawn(process.env.QUOBE_GRAB_POINTER, [], { env: desktop.env, stdio: ["ignore", "pipe", "inherit"] });
  desktop.helpers.push(grabber);
  await new Promise((resolve) => grabber.stdout.once("data", resolve));
  await until("the popup gone", () => !popupWindow(), 15_000);
  grabber.kill("SIGTERM");
  await quit();
});
