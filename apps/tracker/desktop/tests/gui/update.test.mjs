// Self-update with the real program, as a player goes through it: the program installed in an
// install root (versions/0.7.1 and the link `current`) and a feed on this machine that offers one
// newer version after another, each package signed for its version with a key made for this test.
// The player checks and installs each from the main window, the second from the version that the
// first installed; after each update exactly one tracker runs, the new version, also when the old
// one takes its time to end. The versions are this one build: a test build (QUOBE_TEST_HOOKS) is the
// version that its folder under versions/ names and takes the feed's address and key from the
// environment, so nothing is built twice.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, readlinkSync, symlinkSync } from "node:fs";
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
const updates = ["0.8.0", "0.9.0"];

// The feed: a manifest that offers `offer`, and the one package, signed for each version.
const feed = { offer: null, signatures: {}, bytes: null, server: null, base: null };
let attached;

function run(command, args) {
  const result = spawnSync(command, args, { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${result.stderr}`);
  return result.stdout;
}

const escaped = (text) => text.replace(/[.+]/g, "\\$&");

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

function startLines(version) {
  try {
    const log = readFileSync(join(desktop.dataFolder, "tracker.log"), "utf8");
    return log.split("\n").filter((line) => line.endsWith(`  Quobe ${version} started`)).length;
  } catch {
    return 0;
  }
}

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
  run("minisign", ["-G", "-W", "-p", join(release, "key.pub"), "-s", join(release, "key.secret")]);
  for (const version of updates) {
    run(join(process.env.QUOBE_SOURCE_DIR, "scripts", "sign-package"), [packageFile, join(release, "key.secret"), version]);
    feed.signatures[version] = readFileSync(`${packageFile}.minisig`, "utf8");
  }
  feed.bytes = readFileSync(packageFile);
  feed.pubkey = readFileSync(join(release, "key.pub")).toString("base64");
  feed.server = createServer((request, reply) => {
    if (request.url === "/api/v1/tracker/updates" && feed.offer) {
      reply.writeHead(200, { "Content-Type": "application/json" });
      reply.end(JSON.stringify({
        version: feed.offer,
        notes: `Quobe ${feed.offer}, built for this test.`,
        platforms: { "linux-x86_64": { url: `${feed.base}/packages/quobe.tar.gz`, signature: feed.signatures[feed.offer] } },
      }));
    } else if (request.url === "/packages/quobe.tar.gz") {
      reply.writeHead(200, { "Content-Type": "application/gzip", "Content-Length": feed.bytes.length });
      reply.end(feed.bytes);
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

test("each update installed from the main window leaves one tracker running: the new version", async (t) => {
  const started = Date.now();
  const note = (what) => t.diagnostic(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}`);
  const port = await freePort();
  const first = desktop.launch(
    [],
    { QUOBE_TEST_UPDATE_BASE: feed.base, QUOBE_TEST_UPDATE_PUBKEY: feed.pubkey, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
    join(root, "current", "bin", "quobe"),
  );
  // Every version writes to the standard error of the first: what they said goes with a failure.
  try {
    await updateInTurn(first, note, port);
  } catch (failure) {
    failure.message += `\n${first.stderr.slice(-4000)}`;
    throw failure;
  }
});

async function updateInTurn(first, note, port) {
  let from = "0.7.1";
  for (const to of updates) {
    feed.offer = to;
    const page = await mainPage(port);
    note(`version ${from}'s page`);
    await click(page, 'nav[aria-label="Tracker"] button', /^Settings$/);
    await textOf(page, "p", new RegExp(`You have Quobe ${escaped(from)}\\.`), 60_000);
    await click(page, "button", /^Check for updates$/);
    await textOf(page, "p", new RegExp(`Version ${escaped(to)} is ready to install\\.`), 60_000);
    // The updated program, offered the next version.
    if (from !== "0.7.1") {
      await page.evaluate(() => {
        [...document.querySelectorAll("p")].find((p) => p.innerText.startsWith("You have Quobe")).scrollIntoView({ block: "center" });
        return document.fonts.ready.then(() => undefined);
      });
      await sleep(500);
      screenshot("update-available", geometry(await until("the main window", mainWindow)));
    }

    const replaced = installedCopies();
    assert.deepEqual(replaced.map((c) => c.version), [from]);
    await click(page, "button", /^Install and restart$/);
    const [fresh] = await until(`version ${to} to be started`, () => {
      const copies = installedCopies().filter((c) => c.version === to);
      return copies.length > 0 && copies;
    }, 120_000);
    // The old version may be slow to end (a window and its web engine to close, a busy machine):
    // held still here for a few seconds, it keeps its lock while the new one comes up.
    process.kill(replaced[0].pid, "SIGSTOP");
    const stopped = Date.now();
    await until("the new version to come up", () => !running(fresh.pid) || Date.now() - stopped > 4000);
    process.kill(replaced[0].pid, "SIGCONT");
    note(`version ${to} up, ${from} held still for ${Date.now() - stopped} ms`);
    assert.equal(readlinkSync(join(root, "current")), `versions/${to}`);
    await until(`version ${from} to end`, () => !running(replaced[0].pid), 120_000);
    note(`version ${from} ended`);
    await until(`version ${to} to start`, () => startLines(to) === 1, 60_000);
    note(`version ${to} started`);
    await desktop.trayIcon();
    assert.deepEqual(installedCopies(), [fresh], `one tracker runs, of version ${to}`);
    from = to;
  }

  assert.deepEqual(first.exit, { code: 0, signal: null }, first.stderr);
  // The versions kept: the one that runs and the one before it, for a roll-back.
  assert.deepEqual(readdirSync(join(root, "versions")).sort(), ["0.8.0", "0.9.0"]);
  assert.doesNotMatch(first.stderr, /later launches cannot reach|can't tell whether Quobe/);
}
