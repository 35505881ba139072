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

// Opened from the window list, the window manager puts the minimised window back on the screen
// before the program hears of it; the program takes it off again and brings a new one once its
// page has painted. Opened by a later launch, the running copy brings that new one itself. The
// window that stays is seen drawn at once, or as soon as the X server has had the program paint it
// (a frame just mapped is empty until then, a few milliseconds, more on a busy machine); a window
// put on the screen before its page painted stays empty while the web engine loads and the page
// comes up, two seconds and more.
const drawnWithin = 500;

const openings = [
  // As a task bar's button does.
  { how: "from the window list", open: () => xdotool("windowactivate", mainWindow()) },
  // The player starts Quobe again: the running copy opens its window itself.
  { how: "by a later launch", open: () => desktop.launchAndWait([]) },
];

let copy;
let port;

for (const { how, open } of openings) {
  test(`opened ${how} after a start at login, the window comes with its page drawn`, async (t) => {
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
    t.diagnostic(`${frame.undrawnMs} ms on the screen undrawn, ${frame.colours} colours at first`);
    assert.ok(
      frame.undrawnMs < drawnWithin,
      `on the screen ${frame.undrawnMs} ms before its page showed (${frame.colours} colours at first)`,
    );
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
