// The first windows after a start at login: the tray panel and the main window come on the screen
// with their pages drawn, never as an empty frame (on a screen without a compositor, a black box)
// while the web engine loads and the page comes up. Each window is read off the screen the moment
// it is mapped.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { Desktop, geometry, screenshot, screenshots, until, visibleWindows } from "./session.mjs";

const desktop = new Desktop();
before(() => {
  mkdirSync(screenshots, { recursive: true });
  return desktop.start();
});
after(() => desktop.stop());

// The colours of a binary PPM picture (P6, 8 bits), counted up to `enough`.
function colours(file, enough) {
  const data = readFileSync(file);
  const header = data.toString("latin1", 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, `${file} is a PPM picture`);
  const seen = new Set();
  for (let i = header[0].length; i + 2 < data.length && seen.size < enough; i += 3) {
    seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
  }
  return seen.size;
}

// Waits for the window and reads it off the screen at once, as a PPM picture to count its colours;
// then keeps a picture of it to look at.
async function firstLook(name, find) {
  const id = await until(name, find, 60_000);
  const g = geometry(id);
  const picture = join(screenshots, `${name.replaceAll(" ", "-")}-when-mapped.ppm`);
  const grab = spawnSync(process.env.QUOBE_SCREENSHOT, [picture, g.x, g.y, g.width, g.height].map(String));
  assert.equal(grab.status, 0, String(grab.stderr));
  screenshot(`${name.replaceAll(" ", "-")}-when-mapped`, g);
  return picture;
}

const cases = [
  {
    name: "first tray panel",
    open: () => desktop.clickTrayIcon(1),
    find: () => visibleWindows("Quobe").find((id) => geometry(id).width === 352),
  },
  {
    name: "first main window",
    open: () => desktop.launch([]),
    find: () => visibleWindows("Quobe").find((id) => geometry(id).width >= 900),
  },
];

test("after a start at login, each first window comes on the screen with its page drawn", async () => {
  const copy = desktop.launch(["--autostart"]);
  await desktop.trayIcon();
  for (const { name, open, find } of cases) {
    await open();
    const picture = await firstLook(name, find);
    // An empty frame is one colour; a drawn page has its text, its icons and their edges.
    assert.ok(colours(picture, 64) >= 64, `the ${name} was on the screen before its page had painted`);
  }
  assert.equal(copy.exit, null, copy.stderr);
  assert.doesNotMatch(copy.stderr, /has not painted/);
});
