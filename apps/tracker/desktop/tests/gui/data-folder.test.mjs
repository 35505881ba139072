// The program with a data folder that holds what it does not expect: FIFOs where its files go do
// not hold up its start (each is set aside with a line in the log) nor its end at SIGTERM, and a
// data folder that another user owns ends the start with a message that names it and its owner.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { Desktop, children, geometry, screenshot, until, visibleWindows } from "./session.mjs";

const desktop = new Desktop();
before(() => desktop.start());
after(() => desktop.stop());

const stored = ["auth.json", "answered.txt", "queue.json", "prefs.json"];

test("FIFOs where the stored files go hold up neither the start nor the end at SIGTERM", async () => {
  mkdirSync(desktop.dataFolder, { recursive: true, mode: 0o700 });
  for (const name of stored) {
    assert.equal(spawnSync("mkfifo", [join(desktop.dataFolder, name)]).status, 0, name);
  }
  const copy = desktop.launch([]);
  await until(
    "the line on prefs.json",
    () => desktop.logLines().some((line) => line.startsWith("The settings in prefs.json can't be read (it is not a regular file).")),
    60_000,
  );
  await desktop.trayIcon();
  for (const start of [
    "The login in auth.json can't be read (it is not a regular file).",
    "The web service's answers in answered.txt can't be read (it is not a regular file).",
    "The job queue in queue.json can't be read (it is not a regular file).",
  ]) {
    assert.ok(desktop.logLines().some((line) => line.startsWith(start)), start);
  }
  for (const name of stored) assert.ok(!existsSync(join(desktop.dataFolder, name)), `${name} set aside`);
  // The main window tells the player what to do about the login.
  await until("the main window", () => visibleWindows("Quobe").find((id) => geometry(id).width >= 900));
  await until("a renderer for the page", () => children(copy.child.pid).some((name) => name.startsWith("QtWebEngine")));
  await sleep(4000);
  screenshot("unreadable-login");

  copy.child.kill("SIGTERM");
  const exit = await Promise.race([copy.exited, sleep(10_000).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null }, copy.stderr);
});

test("a data folder of another user ends the start with a message naming it and its owner", async () => {
  rmSync(desktop.dataFolder, { recursive: true, force: true });
  let owner;
  if (process.getuid() === 0) {
    mkdirSync(desktop.dataFolder, { mode: 0o777 });
    assert.equal(spawnSync("chown", ["54321:54321", desktop.dataFolder]).status, 0);
    owner = "user 54321";
  } else {
    // Without root nothing can be given away; a link to a folder of root's is one all the same.
    symlinkSync("/", desktop.dataFolder);
    owner = "root";
  }
  const ended = await desktop.launchAndWait(["--autostart"]);
  assert.equal(ended.code, 1, ended.stderr);
  assert.ok(
    ended.stderr.includes(`quobe: The folder ${desktop.dataFolder} belongs to another user (${owner}), not to `),
    ended.stderr,
  );
  assert.deepEqual(desktop.logLines(), [], "nothing written in it");
});
