// Self-update with the real program, as a player goes through it: the program installed in an
// install root (versions/0.7.1 and the link `current`) and a feed on this machine that offers one
// newer version after another, each package signed for its version with a key made for this test.
// The player checks and installs each from the main window, each from the version that the one
// before installed. After each, exactly one tracker runs: the new version, also when the old one
// takes its time to let go or is held still while it waits for the new one; and the old
// one when the new one doesn't really start: it ends at once (as a program that misses a library
// does), Qt can't load its platform plug-in, or it crashes a few seconds after its start. The old
// one then runs again, says so, and is what the next start at login starts. `current`, which the
// start at login runs, leads to a new version only once that one has run for a while: an old copy
// asked to end while it waits for a new version that then crashes (a logout) ends at once and
// leaves it on the old one, and the next start at login starts that. The versions are this
// one build: a test build (QUOBE_TEST_HOOKS) is the version that its folder under versions/ names
// and takes the feed's address and key, the copies' waits and a crash from the environment, so
// nothing is built twice.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, cpSync, mkdirSync, readFileSync, readdirSync, readlinkSync, renameSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { Desktop, attachToProgram, freePort, geometry, screenshot, textOf, until, visibleWindows } from "./session.mjs";

const require = createRequire(join(process.env.QUOBE_WEB_DIR, "package.json"));
const { chromium } = require("playwright-core");

const desktop = new Desktop();
const root = join(desktop.root, "opt", "quobe");
const release = join(desktop.root, "release");
const packageFile = join(release, "quobe.tar.gz");
// A release whose program ends at once with status 127, as one that misses a library does.
const brokenFile = join(release, "broken.tar.gz");
// Releases of the real program that fail later on their way up: one that Qt ends (status 134, as
// a shell says) because it can't load the platform plug-in that its environment names, and one
// that crashes 4 s after its start; this one keeps a player's 5 s before it says that it runs.
const noPlatformFile = join(release, "no-platform.tar.gz");
const crashFile = join(release, "crash.tar.gz");
const wrapped = [
  [noPlatformFile, ["export QT_QPA_PLATFORM=no-such-platform"]],
  [crashFile, ["export QUOBE_TEST_CRASH_AFTER_MS=4000", "unset QUOBE_TEST_UPDATE_SETTLE_MS"]],
];
const releases = [
  ["0.8.0", packageFile],
  ["0.8.5", brokenFile],
  ["0.8.6", noPlatformFile],
  ["0.8.7", crashFile],
  ["0.9.0", packageFile],
  ["0.9.1", crashFile],
];
// How long a new copy waits for the old one to let go before it asks it to end, and then before it
// ends it: shorter than a player's 30 s and 5 s, so that holding the old copy still for longer
// takes seconds here.
const patienceMs = 8000;
const graceMs = 2000;
// How long a new copy stays up after its setup before it says that it runs: shorter than a
// player's 5 s.
const settleMs = 1500;

// The feed: a manifest that offers `offer`, and each version's package with its signature.
const feed = { offer: null, packages: {}, server: null, base: null };
let attached;

function run(command, args) {
  const result = spawnSync(command, args, { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${result.stderr}`);
  return result.stdout;
}

const escaped = (text) => text.replace(/[.+()]/g, "\\$&");

// The programs that run from the install root, by process and version.
function installedCopies() {
  const copies = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const file = readlinkSync(`/proc/${entry}/exe`);
      if (file.startsWith(`${root}/versions/`)) {
        copies.push({ pid: Number(entry), version: file.slice(root.length + "/versions/".length).split("/")[0] });
      }
    } catch {
      // gone meanwhile, or a process that has ended and waits to be collected
    }
  }
  return copies;
}

function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^[ZX]$/.test(stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3));
  } catch {
    return false;
  }
}

const logLines = (text) => desktop.logLines().filter((line) => line === text).length;

const startLines = (version) => logLines(`Quobe ${version} started`);

const mainWindow = () => visibleWindows("Quobe").find((id) => geometry(id).width >= 900);

// The main page of the copy that runs now, through its web engine's debugging port.
async function mainPage(port) {
  await Promise.race([attached?.close(), sleep(5000)]);
  attached = await until("the program's debugging port", () => attachToProgram(chromium, require, port).catch(() => null));
  return until("the main page", () =>
    attached.browser.contexts().flatMap((c) => c.pages()).find((p) => p.url() === "quobe://app/index.html"),
  );
}

async function click(page, selector, pattern) {
  await textOf(page, selector, pattern, 60_000);
  await page.evaluate(
    ([sel, source]) => [...document.querySelectorAll(sel)].find((e) => new RegExp(source).test(e.innerText)).click(),
    [selector, pattern.source],
  );
}

before(async () => {
  await desktop.start();
  // The player's install: this build laid out by its install rules as version 0.7.1.
  const first = join(root, "versions", "0.7.1");
  // Stripped: the program's debugging symbols are most of its size, and the test moves it often.
  run(process.env.QUOBE_CMAKE, ["--install", process.env.QUOBE_BUILD_DIR, "--prefix", first, "--component", "quobe", "--strip"]);
  symlinkSync("versions/0.7.1", join(root, "current"));
  // The release: the same tree as a package, signed by the release steps' script for each version.
  mkdirSync(release);
  run("bash", ["-c", 'tar -C "$1" -cf - . | gzip -1 > "$2"', "pack", first, packageFile]);
  const broken = join(release, "broken");
  mkdirSync(join(broken, "bin"), { recursive: true });
  writeFileSync(join(broken, "bin", "quobe"), "#!/bin/sh\nexit 127\n");
  chmodSync(join(broken, "bin", "quobe"), 0o755);
  run("bash", ["-c", 'tar -C "$1" -cf - . | gzip -1 > "$2"', "pack", broken, brokenFile]);
  // The whole program, started through a script that sets up its environment first.
  for (const [file, setup] of wrapped) {
    const tree = join(release, file.slice(release.length + 1, -".tar.gz".length));
    cpSync(first, tree, { recursive: true });
    renameSync(join(tree, "bin", "quobe"), join(tree, "bin", "quobe-program"));
    writeFileSync(join(tree, "bin", "quobe"), ["#!/bin/sh", ...setup, 'exec "$(dirname "$0")/quobe-program" "$@"', ""].join("\n"));
    chmodSync(join(tree, "bin", "quobe"), 0o755);
    run("bash", ["-c", 'tar -C "$1" -cf - . | gzip -1 > "$2"', "pack", tree, file]);
  }
  run("minisign", ["-G", "-W", "-p", join(release, "key.pub"), "-s", join(release, "key.secret")]);
  for (const [version, file] of releases) {
    run(join(process.env.QUOBE_SOURCE_DIR, "scripts", "sign-package"), [file, join(release, "key.secret"), version]);
    feed.packages[version] = { bytes: readFileSync(file), signature: readFileSync(`${file}.minisig`, "utf8") };
  }
  feed.pubkey = readFileSync(join(release, "key.pub")).toString("base64");
  feed.server = createServer((request, reply) => {
    const offered = feed.packages[feed.offer];
    if (request.url === "/api/v1/tracker/updates" && offered) {
      reply.writeHead(200, { "Content-Type": "application/json" });
      reply.end(JSON.stringify({
        version: feed.offer,
        notes: `Quobe ${feed.offer}, built for this test.`,
        platforms: { "linux-x86_64": { url: `${feed.base}/packages/${feed.offer}.tar.gz`, signature: offered.signature } },
      }));
    } else if (request.url.startsWith("/packages/") && feed.packages[request.url.slice(10, -7)]) {
      const { bytes } = feed.packages[request.url.slice(10, -7)];
      reply.writeHead(200, { "Content-Type": "application/gzip", "Content-Length": bytes.length });
      reply.end(bytes);
    } else {
      reply.writeHead(404);
      reply.end();
    }
  });
  await new Promise((resolve) => feed.server.listen(0, "127.0.0.1", resolve));
  feed.base = `http://127.0.0.1:${feed.server.address().port}`;
});

after(async () => {
  await Promise.race([attached?.close(), sleep(5000)]);
  // The later versions were started by the earlier ones, not by this test's launch.
  for (const { pid } of installedCopies()) process.kill(pid, "SIGKILL");
  await desktop.stop();
  feed.server?.close();
});

// The environment of every launch of the player's install.
const launchEnv = (port) => ({
  QUOBE_TEST_UPDATE_BASE: feed.base,
  QUOBE_TEST_UPDATE_PUBKEY: feed.pubkey,
  QUOBE_TEST_UPDATE_PATIENCE_MS: String(patienceMs),
  QUOBE_TEST_UPDATE_GRACE_MS: String(graceMs),
  QUOBE_TEST_UPDATE_SETTLE_MS: String(settleMs),
  QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
});

test("each update installed from the main window leaves one tracker running", async (t) => {
  const started = Date.now();
  const note = (what) => t.diagnostic(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}`);
  const port = await freePort();
  const first = desktop.launch([], launchEnv(port), join(root, "current", "bin", "quobe"));
  // Every version writes to the standard error of the launch it comes from: what they said goes
  // with a failure.
  const launches = [first];
  try {
    await updateInTurn(launches, note, port);
  } catch (failure) {
    throw new Error(`${failure.stack}\n${launches.map((l) => l.stderr.slice(-4000)).join("\n")}`);
  }
});

// Checks for `to` from the Settings page of version `from`, which the feed now offers.
async function checkFor(page, from, to) {
  feed.offer = to;
  await click(page, 'nav[aria-label="Tracker"] button', /^Settings$/);
  await textOf(page, "p", new RegExp(`You have Quobe ${escaped(from)}\\.`), 60_000);
  await click(page, "button", /^Check for updates$/);
  await textOf(page, "p", new RegExp(`Version ${escaped(to)} is ready to install\\.`), 60_000);
}

// The process of version `to` once it has started; looked for often, so that the old copy can be
// held still before it hears from the new one.
async function newCopy(to) {
  const end = Date.now() + 120_000;
  for (;;) {
    const copies = installedCopies().filter((c) => c.version === to);
    if (copies.length > 0) return copies[0];
    if (Date.now() > end) throw new Error(`timed out waiting for version ${to} to be started`);
    await sleep(10);
  }
}

// The process that holds the single-instance lock, as the lock file names it; 0 when none does.
function lockHolder() {
  try {
    return Number(readFileSync(join(desktop.runtime, "app.quobe.tracker.lock"), "utf8").split("\n")[0]);
  } catch {
    return 0;
  }
}

// The Updates card of the main window in view, for a screenshot.
async function showUpdatesCard(page, name) {
  await page.evaluate(() => {
    [...document.querySelectorAll("p")].find((p) => p.innerText.startsWith("You have Quobe")).scrollIntoView({ block: "center" });
    return document.fonts.ready.then(() => undefined);
  });
  await sleep(500);
  screenshot(name, geometry(await until("the main window", mainWindow)));
}

// 0.8.0 installs `to`, which doesn't start (`why`): 0.8.0 takes it back and runs again, in the
// same process, with the main window and the card saying so; `current` is back on it, the log and
// did-not-start note the version, which is not installed again, and exactly one tracker runs.
async function takenBack(port, running080, to, why, note) {
  let page = await mainPage(port);
  await checkFor(page, "0.8.0", to);
  const startedBefore = startLines("0.8.0");
  await click(page, "button", /^Install and restart$/);
  const didNotStart = `version ${to} didn't start (${why}), so Quobe stays on 0.8.0 and won't offer ${to} again`;
  await until(`version 0.8.0 to run again after ${to}`, () => startLines("0.8.0") === startedBefore + 1, 120_000);
  // The main window is back, and the Updates card in Settings says why.
  page = await mainPage(port);
  await until("the main window", mainWindow);
  await click(page, 'nav[aria-label="Tracker"] button', /^Settings$/);
  await textOf(page, 'p[role="alert"]', new RegExp(`^The update couldn't be installed: ${escaped(didNotStart)}$`), 60_000);
  note(`version ${to} didn't start (${why}); 0.8.0 runs again`);
  assert.deepEqual(installedCopies(), [running080], "one tracker runs, of version 0.8.0, in the same process");
  assert.equal(readlinkSync(join(root, "current")), "versions/0.8.0");
  assert.equal(logLines(`V${didNotStart.slice(1)}`), 1);
  assert.ok(readFileSync(join(root, "did-not-start"), "utf8").split("\n").includes(to));
  assert.deepEqual(readdirSync(join(root, "versions")).sort(), ["0.7.1", "0.8.0"]);
  await desktop.trayIcon();
  return page;
}

async function updateInTurn(launches, note, port) {
  const [first] = launches;
  // 0.7.1 to 0.8.0. The old version may be slow to let go (a window and its web engine to close, a
  // busy machine): held still here for a few seconds, less than the new one waits for it, it keeps
  // its lock while the new one waits, and then lets go; it ends once the new one has said that it
  // runs.
  let page = await mainPage(port);
  note("version 0.7.1's page");
  await checkFor(page, "0.7.1", "0.8.0");
  let [replaced] = installedCopies();
  assert.equal(replaced.version, "0.7.1");
  await click(page, "button", /^Install and restart$/);
  let fresh = await newCopy("0.8.0");
  process.kill(replaced.pid, "SIGSTOP");
  let stopped = Date.now();
  // Started by its own path; until it has shown that it runs, a start at login starts 0.7.1.
  assert.equal(readFileSync(`/proc/${fresh.pid}/cmdline`, "utf8").split("\0")[0], join(root, "versions", "0.8.0", "bin", "quobe"));
  assert.equal(readlinkSync(join(root, "current")), "versions/0.7.1");
  await until("the new version to come up", () => !running(fresh.pid) || Date.now() - stopped > 3000);
  process.kill(replaced.pid, "SIGCONT");
  note(`version 0.8.0 up, 0.7.1 held still for ${Date.now() - stopped} ms`);
  await until("version 0.7.1 to end", () => !running(replaced.pid), 120_000);
  // 0.7.1 ends once 0.8.0 has said that it runs, which 0.8.0 does once it is current.
  assert.equal(readlinkSync(join(root, "current")), "versions/0.8.0");
  await until("version 0.8.0 to start", () => startLines("0.8.0") === 1, 60_000);
  note("version 0.8.0 started");
  await desktop.trayIcon();
  assert.deepEqual(installedCopies(), [fresh], "one tracker runs, of version 0.8.0");
  assert.deepEqual(await Promise.race([first.exited, sleep(10_000)]), { code: 0, signal: null }, first.stderr);

  // 0.8.0 to versions that don't start: one that ends at once, one that Qt ends on its way up, one
  // that crashes 4 s after its start. 0.8.0 takes each back.
  const running080 = fresh;
  const failures = [
    ["0.8.5", "it ended with status 127"],
    ["0.8.6", "it was ended by signal 6"],
    ["0.8.7", "it was ended by signal 11"],
  ];
  for (const [to, why] of failures) page = await takenBack(port, running080, to, why, note);
  await showUpdatesCard(page, "update-did-not-start");
  // The newest version on offer is one that didn't start here: the check says so.
  await click(page, "button", /^Check for updates$/);
  await textOf(page, 'p[role="alert"]', /^Version 0\.8\.7 didn't start on this computer, so Quobe won't install it again\.$/, 60_000);
  await textOf(page, "p", /^You have Quobe 0\.8\.0\. The last attempt didn't work\.$/);
  await showUpdatesCard(page, "update-passed-over");

  // The player logs out, and in again: the start at login starts 0.8.0.
  process.kill(running080.pid, "SIGTERM");
  await until("version 0.8.0 to end at the logout", () => !running(running080.pid), 60_000);
  const login = desktop.launch(["--autostart"], launchEnv(port), join(root, "current", "bin", "quobe"));
  launches.push(login);
  await until("version 0.8.0 to start at login", () => startLines("0.8.0") === 2 + failures.length, 60_000);
  await desktop.trayIcon();
  const [atLogin] = installedCopies();
  assert.deepEqual(installedCopies(), [{ pid: login.child.pid, version: "0.8.0" }], "one tracker runs, of version 0.8.0");
  note("version 0.8.0 started at login");

  // 0.8.0 to 0.9.0, the old version held still once it has let go and waits to hear from the new
  // one, for longer than the new one takes to say that it runs: the word waits for it, and once it
  // goes on it hears it and ends; the new one is never taken back. (An old copy held still while it
  // still holds its lock is asked to end and then ended by the new one, as the single-instance
  // tests show.)
  assert.equal((await desktop.launchAndWait([])).code, 0);  // the player opens the window
  page = await mainPage(port);
  await checkFor(page, "0.8.0", "0.9.0");
  // The updated program, offered the next version.
  await showUpdatesCard(page, "update-available");
  replaced = atLogin;
  await click(page, "button", /^Install and restart$/);
  fresh = await newCopy("0.9.0");
  await until("version 0.8.0 to let go and wait", () => lockHolder() !== replaced.pid, 60_000);
  process.kill(replaced.pid, "SIGSTOP");
  stopped = Date.now();
  await until("version 0.9.0 to start", () => startLines("0.9.0") === 1, 60_000);
  note("version 0.9.0 started");
  await desktop.trayIcon();
  // Long enough for the new one's word to wait in the channel.
  await sleep(settleMs + 2000);
  process.kill(replaced.pid, "SIGCONT");
  note(`version 0.8.0 held still for ${Date.now() - stopped} ms after it let go`);
  assert.deepEqual(await Promise.race([login.exited, sleep(60_000)]), { code: 0, signal: null }, login.stderr);
  assert.deepEqual(installedCopies(), [fresh], "one tracker runs, of version 0.9.0");
  // Also a new version that had to end the old one makes itself current once it has stayed up.
  await until("current to lead to version 0.9.0", () => readlinkSync(join(root, "current")) === "versions/0.9.0", 30_000);

  // The version that runs and the one before it, for a roll-back, stay; none that didn't start.
  const kept = readdirSync(join(root, "versions"));
  assert.ok(kept.includes("0.8.0") && kept.includes("0.9.0") && !kept.some((v) => v.startsWith("0.8.") && v !== "0.8.0"), kept.join(", "));

  // 0.9.0 to 0.9.1, which crashes 4 s after its start, before it has run long enough to count; the
  // session ends meanwhile: 0.9.0, asked to end while it waits to hear from 0.9.1, ends at once and
  // doesn't come back, and nobody takes 0.9.1 back. `current` still leads to 0.9.0, and the next
  // start at login starts it.
  assert.equal((await desktop.launchAndWait([])).code, 0);
  page = await mainPage(port);
  await checkFor(page, "0.9.0", "0.9.1");
  replaced = fresh;
  await click(page, "button", /^Install and restart$/);
  fresh = await newCopy("0.9.1");
  const crashing = Date.now();
  await until("version 0.9.0 to let go and wait", () => lockHolder() !== replaced.pid, 60_000);
  assert.ok(running(replaced.pid) && running(fresh.pid), "version 0.9.0 waits for 0.9.1, which still runs");
  process.kill(replaced.pid, "SIGTERM");
  note(`version 0.9.0 asked to end while it waited, ${Date.now() - crashing} ms after 0.9.1 started`);
  // Before 0.9.1 crashes: a logout is not held up by the wait.
  await until("version 0.9.0 to end at once", () => !running(replaced.pid), 3000);
  note(`version 0.9.0 ended, ${Date.now() - crashing} ms after 0.9.1 started`);
  await until("version 0.9.1 to crash", () => !running(fresh.pid), 60_000);
  assert.equal(readlinkSync(join(root, "current")), "versions/0.9.0");
  assert.deepEqual(installedCopies(), [], "no tracker runs until the next login");
  const again = desktop.launch(["--autostart"], launchEnv(port), join(root, "current", "bin", "quobe"));
  launches.push(again);
  await until("version 0.9.0 to start at login", () => startLines("0.9.0") === 2, 60_000);
  await desktop.trayIcon();
  assert.deepEqual(installedCopies(), [{ pid: again.child.pid, version: "0.9.0" }], "one tracker runs, of version 0.9.0");
  note("version 0.9.0 started at login");
  for (const launch of launches) assert.doesNotMatch(launch.stderr, /later launches cannot reach|can't tell whether Quobe/);
}
