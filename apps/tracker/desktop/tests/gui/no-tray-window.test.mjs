// The main window on a desktop without a tray host, where it is the player's only way in: the
// first time it is opened after a start at login it comes on the screen with its page drawn, as
// every other window does, from the window list as from a later launch; and Settings offers the
// Quit that the missing tray menu would.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import {
  Desktop,
  attachToProgram,
  firstFrame,
  freePort,
  geometry,
  listedWindows,
  minimisedWindow,
  screenshot,
  textOf,
  until,
  visibleWindows,
  windowState,
  xdotool,
} from "./session.mjs";

const require = createRequire(join(process.env.QUOBE_WEB_DIR, "package.json"));
const { chromium } = require("playwright-core");

const desktop = new Desktop();
let attached;
before(() => desktop.start({ tray: false }));
after(async () => {
  await Promise.race([attached?.close(), sleep(5000)]);
  await desktop.stop();
});

const mainWindow = () => listedWindows("Quobe")[0];
const minimised = () => minimisedWindow("Quobe");
const shown = () => visibleWindows("Quobe").find((id) => geometry(id).width >= 900);

// An empty frame is one colour; a drawn page has its text, its icons and their edges.
const drawn = 64;
// Opened from the window list, the window manager puts the minimised window back on the screen
// before the program hears of it; the program takes it off again and brings a new one once its
// page has painted. That one is seen drawn at once, or as soon as the program has had its turn to
// paint it, a few milliseconds later; a window put on the screen empty stays so while the web
// engine loads and the page comes up, a second and more.
const drawnWithin = 250;

const openings = [
  {
    how: "from the window list",
    // As a task bar's button does.
    open: () => xdotool("windowactivate", mainWindow()),
    check: ({ colours, undrawnMs }) =>
      assert.ok(undrawnMs < drawnWithin, `on the screen ${undrawnMs} ms before its page showed (${colours} colours at first)`),
  },
  {
    how: "by a later launch",
    // The player starts Quobe again: the running copy opens its window itself, which comes on the
    // screen once its page has painted, as every window that the program shows.
    open: () => desktop.launchAndWait([]),
    check: ({ colours }) => assert.ok(colours >= drawn, `on the screen before its page had painted: ${colours} colours`),
  },
];

let copy;
let port;

for (const { how, open, check } of openings) {
  test(`opened ${how} after a start at login, the window comes with its page drawn`, async () => {
    if (copy) {
      copy.child.kill("SIGTERM");
      assert.deepEqual(await copy.exited, { code: 0, signal: null }, copy.stderr);
    }
    port = await freePort();
    copy = desktop.launch(["--autostart"], { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
    await until("the main window minimised", minimised);
    await sleep(1000);

    // The window that stays, passing by one that the window manager put on the screen a moment.
    const mapped = firstFrame(desktop.env, "Quobe", 900, 4000, { stays: true });
    await open();
    const frame = await mapped;
    const id = await until("the main window on the screen", shown, 30_000);
    screenshot(`no-tray-first-open-${how.replaceAll(" ", "-")}`, geometry(id));
    check(frame);
    assert.equal(windowState(id), "Normal");
    assert.doesNotMatch(copy.stderr, /has not painted/);
  });
}

test("Settings has the Quit that the missing tray menu would have", async () => {
  const id = await until("the main window", shown);
  attached = await until("the program's debugging port", () => attachToProgram(chromium, require, port).catch(() => null));
  const page = await until("the main window's page", () =>
    attached.browser.contexts().flatMap((c) => c.pages()).find((p) => p.url() === "quobe://app/index.html"),
  );
  await textOf(page, "nav button", /^Settings$/, 60_000);
  await page.evaluate(() => [...document.querySelectorAll("nav button")].find((b) => b.innerText.trim() === "Settings").click());
  await textOf(page, "main button", /^Quit Quobe$/, 30_000);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await sleep(1000);
  screenshot("no-tray-settings-quit", geometry(id));

  // The player's click on it, where the window shows it.
  const box = await page.evaluate(() => {
    const r = [...document.querySelectorAll("main button")].find((b) => b.innerText.trim() === "Quit Quobe").getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  const g = geometry(id);
  xdotool("mousemove", String(Math.round(g.x + box.x)), String(Math.round(g.y + box.y)));
  await sleep(100);
  xdotool("click", "1");
  const exit = await Promise.race([copy.exited, sleep(30_000).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null }, copy.stderr);
});
