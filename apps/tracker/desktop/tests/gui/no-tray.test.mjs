// The program on a desktop without a tray host (as stock GNOME): the main window is its way in.
// Started at login it waits minimised in the window manager's list, a close minimises it instead
// of hiding it, and a tray host that comes later takes over as on any other desktop.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import {
  Desktop,
  children,
  geometry,
  listedWindows,
  requestClose,
  screenshot,
  until,
  visibleWindows,
  windowState,
  xdotool,
} from "./session.mjs";

const desktop = new Desktop();
before(() => desktop.start({ tray: false }));
after(() => desktop.stop());

const noTray = "No system tray on this desktop: the main window is minimised instead of hidden";
const trayFound = "System tray found: Quobe's icon is in it now";

const mainWindow = () => listedWindows("Quobe")[0];
const minimised = () => {
  const id = mainWindow();
  return id !== undefined && windowState(id) === "Iconic" && !visibleWindows().includes(id);
};
const renderers = (copy) => children(copy.child.pid).filter((name) => name.startsWith("QtWebEngine"));

function logLines() {
  try {
    return readFileSync(join(desktop.dataFolder, "tracker.log"), "utf8")
      .split("\n")
      .map((line) => line.replace(/^\S+\s+/, ""));
  } catch {
    return [];
  }
}

let copy;

test("started at login, the main window waits minimised, with no page yet, and the log says why", async () => {
  copy = desktop.launch(["--autostart"]);
  await until("the line on the missing tray", () => logLines().includes(noTray));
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
  // Qt makes the native window anew for the web view that comes with the page (its surface
  // changes): the window the player sees has another id than the one that waited.
  const id = await until("the main window on the screen", () => {
    const w = mainWindow();
    return w !== undefined && w !== waiting && visibleWindows("Quobe").includes(w) && windowState(w) === "Normal" && w;
  });
  // Its page draws before it is clicked.
  await sleep(4000);
  const g = geometry(id);
  assert.deepEqual([g.width, g.height], [1040, 680]);
  // The navigation's "Settings", then the Startup card at the foot of the page.
  xdotool("mousemove", String(g.x + 80), String(g.y + 161));
  await sleep(300);
  xdotool("click", "1");
  await sleep(2500);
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
  await until("the line on the tray", () => logLines().includes(trayFound));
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
