// The first windows after a start at login: the tray panel and the main window come on the screen
// with their pages drawn, never as an empty frame (on a screen without a compositor, a black box)
// while the web engine loads and the page comes up. A watcher (bench/first_frame.cpp) reads each
// window off the screen the moment it is mapped.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Desktop, firstFrame, geometry, screenshot, until, visibleWindows } from "./session.mjs";

const desktop = new Desktop();
before(() => desktop.start());
after(() => desktop.stop());

const cases = [
  { name: "first tray panel", width: [352, 352], open: () => desktop.clickTrayIcon(1) },
  { name: "first main window", width: [900, 4000], open: () => desktop.launch([]) },
];

test("after a start at login, each first window comes on the screen with its page drawn", async () => {
  const copy = desktop.launch(["--autostart"]);
  await desktop.trayIcon();
  for (const { name, width, open } of cases) {
    const mapped = firstFrame(desktop.env, "Quobe", ...width);
    await open();
    // An empty frame is one colour; a drawn page has its text, its icons and their edges.
    const { colours } = await mapped;
    const id = await until(name, () => visibleWindows("Quobe").find((w) => geometry(w).width >= width[0] && geometry(w).width <= width[1]));
    screenshot(name.replaceAll(" ", "-"), geometry(id));
    assert.ok(colours >= 64, `the ${name} came on the screen before its page had painted: ${colours} colours`);
  }
  assert.equal(copy.exit, null, copy.stderr);
  assert.doesNotMatch(copy.stderr, /has not painted/);
});
