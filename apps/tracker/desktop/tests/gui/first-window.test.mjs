// The first windows after a start at login: the tray panel and the main window come on the screen
// with their pages drawn, never as an empty frame (on a screen without a compositor, a black box)
// while the web engine loads and the page comes up. A watcher (bench/first_frame.cpp) reads each
// window off the screen the moment it is mapped.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, test } from "node:test";
import { Desktop, geometry, screenshot, until, visibleWindows } from "./session.mjs";

const desktop = new Desktop();
before(() => desktop.start());
after(() => desktop.stop());

// Watches for the window titled "Quobe" with a width in [min, max]: resolves to the number of
// colours it showed when it was first mapped.
function watchFirstFrame(min, max) {
  const watcher = spawn(process.env.QUOBE_FIRST_FRAME, ["Quobe", String(min), String(max), "120"], { env: desktop.env });
  let out = "";
  let err = "";
  watcher.stdout.on("data", (chunk) => (out += chunk));
  watcher.stderr.on("data", (chunk) => (err += chunk));
  return new Promise((resolve, reject) =>
    watcher.on("exit", (code) => (code === 0 ? resolve(Number(out.trim().split(" ")[1])) : reject(new Error(err)))),
  );
}

const cases = [
  { name: "first tray panel", width: [352, 352], open: () => desktop.clickTrayIcon(1) },
  { name: "first main window", width: [900, 4000], open: () => desktop.launch([]) },
];

test("after a start at login, each first window comes on the screen with its page drawn", async () => {
  const copy = desktop.launch(["--autostart"]);
  await desktop.trayIcon();
  for (const { name, width, open } of cases) {
    const firstFrame = watchFirstFrame(...width);
    await open();
    // An empty frame is one colour; a drawn page has its text, its icons and their edges.
    const colours = await firstFrame;
    const id = await until(name, () => visibleWindows("Quobe").find((w) => geometry(w).width >= width[0] && geometry(w).width <= width[1]));
    screenshot(name.replaceAll(" ", "-"), geometry(id));
    assert.ok(colours >= 64, `the ${name} came on the screen before its page had painted: ${colours} colours`);
  }
  assert.equal(copy.exit, null, copy.stderr);
  assert.doesNotMatch(copy.stderr, /has not painted/);
});
