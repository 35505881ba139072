// The program on a desktop without a tray host (as stock GNOME): the main window is its way in.
// Started at login it waits minimised in the window manager's list, a close minimises it instead
// of hiding it, and a tray host that comes later takes over as on any other desktop.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import {
  Desktop,
  attachToProgram,
  children,
  freePort,
  geometry,
  listedWindows,
  minimisedWindow,
  requestClose,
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
let port;
let attached;
before(async () => {
  port = await freePort();
  await desktop.start({ tray: false });
});
after(async () => {
  await Promise.race([attached?.close(), sleep(5000)]);
  await desktop.stop();
});

const noTray = "No system tray on this desktop: the main window is minimised instead of hidden";
const trayFound = "System tray found: Quobe's icon is in it now";

const mainWindow = () => listedWindows("Quobe")[0];
const minimised = () => minimisedWindow("Quobe");
const renderers = (copy) => children(copy.child.pid).filter((name) => name.startsWith("QtWebEngine"));

let copy;

test("started at login, the main window waits minimised, with no page yet, and the log says why", async () => {
  // The remote debugging port lets the test read the page, once there is one.
  copy = desktop.launch(["--autostart"], { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
  await until("the line on the missing tray", () => desktop.logLines().includes(noTray));
  await until("the main window in the window list, minimised", minimised);
  await sleep(1000);
  assert.ok(minimised(), "it stays minimised");
  assert.deepEqual(renderers(copy), [], "no page until the player opens it");
  assert.equal(copy.exit, null);
});

test("opened from the window list it shows the Settings note; a close minimises it without the notice", async () => {
  const waiting = mainWindow();
  // As a task bar's button does.
  xdotool("windowactivate", waiting);
  await until("a renderer for the page", () => renderers(copy).length > 0);
  attached = await until("the program's debugging port", () => attachToProgram(chromium, require, port).catch(() => null));
  const page = await until("the main window's page", () =>
    attached.browser.contexts().flatMap((c) => c.pages()).find((p) => p.url() === "quobe://app/index.html"),
  );
  // Where the web view composites with OpenGL, Qt makes the native window anew for it (another
  // id than the one that waited); once the page is there, the window the player sees is final.
  const id = await until("the main window on the screen", () => {
    const w = mainWindow();
    return w !== undefined && visibleWindows("Quobe").includes(w) && windowState(w) === "Normal" && w;
  });
  const g = geometry(id);
  assert.deepEqual([g.width, g.height], [1040, 680]);
  await textOf(page, "nav button", /^Settings$/, 60_000);
  await page.evaluate(() => [...document.querySelectorAll("nav button")].find((b) => b.innerText.trim() === "Settings").click());
  const note = await textOf(page, "section p", /no system tray/, 30_000);
  assert.match(note, /^This desktop has no system tray, so this window stands in for Quobe's icon/);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await sleep(1000);
  screenshot("no-tray-settings", g);

  requestClose(id);
  await until("the window minimised by the close", minimised, 10_000);
  assert.equal(desktop.prefs().tray_notice_seen, undefined, "no notice was shown or answered");

  // A launch by the player brings it back, as with a tray.
  assert.equal((await desktop.launchAndWait([])).code, 0);
  await until("the main window shown again", () => visibleWindows("Quobe").includes(id));
  requestClose(id);
  await until("minimised again", minimised, 10_000);
  assert.equal(copy.exit, null, "closing never ends the tracker");
});

test("a tray host that appears takes over: the icon shows and the minimised window goes to it", async () => {
  await desktop.startTray();
  await desktop.trayIcon();
  await until("the line on the tray", () => desktop.logLines().includes(trayFound));
  await until("the main window out of the window list", () => mainWindow() === undefined, 10_000);
  await sleep(1000);
  screenshot("no-tray-then-tray");

  // From now on a close goes to the tray: the first one asks with the notice.
  assert.equal((await desktop.launchAndWait([])).code, 0);
  const id = await until("the main window", () => visibleWindows("Quobe").find((w) => geometry(w).width >= 900));
  requestClose(id);
  await sleep(1500);
  assert.ok(visibleWindows("Quobe").includes(id), "the notice keeps the window open");

  copy.child.kill("SIGTERM");
  const exit = await Promise.race([copy.exited, sleep(30_000).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null }, copy.stderr);
});
