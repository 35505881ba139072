// The program on a desktop, driven as a player would: starts in the tray, later launches, the main
// window's close-to-tray, the tray panel, the tray menu's Quit and a start after a crash.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { Desktop, children, geometry, requestClose, screenshot, until, visibleWindows, xdotool } from "./session.mjs";

const desktop = new Desktop();
before(() => desktop.start());
after(() => desktop.stop());

const mainWindow = () => visibleWindows("Quobe").find((id) => geometry(id).width >= 900);
const trayPanel = () => visibleWindows("Quobe").find((id) => geometry(id).width === 352);
const renderers = (copy) => children(copy.child.pid).filter((name) => name.startsWith("QtWebEngine"));
// The web engine's library, when the program has loaded it.
const webEngineLoaded = (copy) => readFileSync(`/proc/${copy.child.pid}/maps`, "utf8").includes("libQt6WebEngineCore");

function prefs() {
  try {
    return JSON.parse(readFileSync(join(desktop.dataFolder, "prefs.json"), "utf8"));
  } catch {
    return {};
  }
}

let first;

test("started at login, the tracker lives in the tray and runs no page, nor loads the web engine", async () => {
  first = desktop.launch(["--autostart"]);
  await desktop.trayIcon();
  await until("the start line in the log", () => {
    try {
      return readFileSync(join(desktop.dataFolder, "tracker.log"), "utf8").includes("Quobe 0.7.1 started");
    } catch {
      return false;
    }
  });
  await sleep(1000);
  assert.equal(mainWindow(), undefined);
  assert.deepEqual(renderers(first), []);
  assert.equal(webEngineLoaded(first), false);
  screenshot("tray-only");
});

test("a later launch at login ends with 0 and opens nothing", async () => {
  const later = await desktop.launchAndWait(["--autostart"]);
  assert.equal(later.code, 0, later.stderr);
  await sleep(1000);
  assert.equal(mainWindow(), undefined);
  assert.equal(first.exit, null);
});

test("a later launch by the player ends with 0 and shows the main window", async () => {
  const later = await desktop.launchAndWait([]);
  assert.equal(later.code, 0, later.stderr);
  const main = await until("the main window", mainWindow);
  const g = geometry(main);
  assert.deepEqual([g.width, g.height], [1040, 680]);
  // Its page came up with it: let it draw before the picture.
  await until("a renderer for the page", () => renderers(first).length > 0);
  assert.equal(webEngineLoaded(first), true);
  await sleep(4000);
  screenshot("main-window");
});

test("closing the main window asks once, a second close goes to the tray, later closes at once", async () => {
  const main = await until("the main window", mainWindow);
  requestClose(main);
  await sleep(1500);
  // The page shows its notice; the window stays.
  assert.ok(mainWindow(), "the first close keeps the window open");
  screenshot("close-to-tray-notice");
  requestClose(main);
  await until("the window hidden", () => !mainWindow());
  assert.equal(prefs().tray_notice_seen, true);
  assert.equal(first.exit, null, "closing never ends the tracker");

  assert.equal((await desktop.launchAndWait([])).code, 0);
  const again = await until("the main window again", mainWindow);
  requestClose(again);
  await until("the window hidden at the first close", () => !mainWindow(), 10_000);
});

test("a left click on the tray icon opens the tray panel beside it and the next closes it", async () => {
  // The panel opens when the button comes up, not while it is held down.
  await desktop.clickTrayIcon(1, "mousedown");
  await sleep(1500);
  assert.equal(trayPanel(), undefined, "a press alone opens nothing");
  await desktop.clickTrayIcon(1, "mouseup");
  const panel = await until("the tray panel", trayPanel);
  const icon = geometry(await desktop.trayIcon());
  const g = geometry(panel);
  // The tray host sits at the top of the screen: the panel opens 8 pixels below the work area's top.
  assert.ok(g.y >= icon.y, `panel at ${g.y}, icon at ${icon.y}`);
  await sleep(3000);
  screenshot("tray-panel");
  await sleep(500);
  await desktop.clickTrayIcon(1);
  await until("the tray panel hidden", () => !trayPanel(), 10_000);
});

test("the tray menu's Quit ends the tracker with exit code 0", async () => {
  await sleep(500);
  await desktop.clickTrayIcon(3);
  await until("the tray menu", () => visibleWindows().some((id) => geometry(id).height > 60 && geometry(id).width < 400));
  screenshot("tray-menu");
  // The last entry of the menu is "Quit Quobe".
  xdotool("key", "Up");
  await sleep(200);
  xdotool("key", "Return");
  const exit = await Promise.race([first.exited, sleep(30_000).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null }, first.stderr);
});

test("a copy that was killed leaves nothing that blocks the next start", async () => {
  const doomed = desktop.launch(["--autostart"]);
  await desktop.trayIcon();
  doomed.child.kill("SIGKILL");
  await doomed.exited;
  await until("the tray icon gone", async () => !visibleWindows().length);

  const next = desktop.launch([]);
  await until("the main window of the new copy", mainWindow);
  assert.equal(next.exit, null);
  // And it is the running copy now: a later launch reaches it.
  assert.equal((await desktop.launchAndWait(["--autostart"])).code, 0);
  assert.equal(next.exit, null);
  // Nothing the pages loaded was refused by their policy.
  assert.doesNotMatch(first.stderr + next.stderr, /Content Security Policy|Refused to/);

  // The end of the session (SIGTERM) quits it as the menu's Quit does.
  next.child.kill("SIGTERM");
  const exit = await Promise.race([next.exited, sleep(30_000).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null }, next.stderr);
});
