// The pages inside the program, seen from its own web engine: playwright-core attaches over the
// remote debugging port that only this test turns on (it downloads no browser and starts none),
// then a page calls the tracker over its bridge, and a scripted drive changes what it is sent. The
// machine has no browser (xdg-open says so), and the web service is the developer tool's account.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import {
  Desktop,
  WebService,
  attachToProgram,
  drive,
  freePort,
  geometry,
  screenshots,
  textOf,
  until,
  visibleWindows,
} from "./session.mjs";

const require = createRequire(join(process.env.QUOBE_WEB_DIR, "package.json"));
const { chromium } = require("playwright-core");

// A second client of the page's WebChannel transport, beside the page's own: it sees every message
// the tracker sends to the page, and calls the published object with ids the page never uses.
function installProbe() {
  const transport = window.qt.webChannelTransport;
  const pageHandler = transport.onmessage;
  const probe = { messages: [], methods: null, signals: null, nextId: 1_000_000 };
  transport.onmessage = (event) => {
    pageHandler?.(event);
    const message = typeof event.data === "string" ? JSON.parse(event.data) : event.data;
    probe.messages.push(message);
  };
  const indexOf = (entries, name) => entries.find(([n]) => n.split("(")[0] === name)[1];
  probe.init = () =>
    new Promise((resolve) => {
      const id = probe.nextId++;
      const wait = setInterval(() => {
        const answer = probe.messages.find((m) => m.type === 10 && m.id === id);
        if (!answer) return;
        clearInterval(wait);
        probe.methods = answer.data.quobe.methods;
        probe.signals = answer.data.quobe.signals;
        resolve();
      }, 20);
      transport.send(JSON.stringify({ type: 3, id }));
    });
  probe.call = (method, args) => {
    transport.send(JSON.stringify({ type: 6, object: "quobe", method: indexOf(probe.methods, method), args, id: probe.nextId++ }));
  };
  probe.invoke = (command, args) =>
    new Promise((resolve) => {
      const callId = probe.nextId++;
      const reply = indexOf(probe.signals, "reply");
      probe.call("invoke", [callId, command, JSON.stringify(args)]);
      const wait = setInterval(() => {
        const answer = probe.messages.find((m) => m.type === 1 && m.signal === reply && m.args[0] === callId);
        if (!answer) return;
        clearInterval(wait);
        resolve({ ok: answer.args[1], payload: JSON.parse(answer.args[2]) });
      }, 20);
    });
  probe.events = (name) => {
    const signal = indexOf(probe.signals, "event");
    return probe.messages
      .filter((m) => m.type === 1 && m.signal === signal && m.args[0] === name)
      .map((m) => JSON.parse(m.args[1]));
  };
  window.__probe = probe;
}

const desktop = new Desktop();
const service = new WebService(["--account"]);
// xdg-open as it ends on a machine without any browser, noting each address it was given.
const noBrowser = join(desktop.root, "bin");
const opened = () => readFileSync(join(noBrowser, "opened"), "utf8").split("\n").filter(Boolean);
let attached;
let page;
let copy;

const allPages = () => attached.browser.contexts().flatMap((c) => c.pages());
const mainWindow = () => visibleWindows("Quobe").find((id) => geometry(id).width >= 900);
// A click on the page's button with that text.
const click = (p, text) =>
  p.evaluate((t) => [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === t).click(), text);

before(async () => {
  await desktop.start();
  mkdirSync(noBrowser);
  writeFileSync(
    join(noBrowser, "xdg-open"),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> "${noBrowser}/opened"\n` +
      `for b in www-browser links2 elinks lynx w3m; do echo "$0: 882: $b: not found" >&2; done\n` +
      `echo "xdg-open: no method available for opening '$1'" >&2\nexit 3\n`,
    { mode: 0o755 },
  );
  const port = await freePort();
  copy = desktop.launch([], {
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QUOBE_API_URL: await service.base,
    PATH: `${noBrowser}:${process.env.PATH}`,
  });
  await until("the main window", mainWindow);
  // The tray panel's page too, as a click on the icon opens it.
  await desktop.clickTrayIcon(1);
  await until("the tray panel", () => visibleWindows("Quobe").find((id) => geometry(id).width === 352));
  attached = await until("the program's debugging port", () => attachToProgram(chromium, require, port).catch(() => null));
  page = await until("the main window's page", () => allPages().find((p) => p.url() === "quobe://app/index.html"));
});

after(async () => {
  await Promise.race([attached?.close(), sleep(5000)]);
  await desktop.stop();
  await service.stop();
});

// The page drew its root with the stylesheet of the pages in force.
async function assertDrawn(p, name) {
  await p.waitForFunction(() => document.getElementById("root")?.childElementCount > 0, null, { timeout: 30_000 });
  const font = await p.evaluate(() => getComputedStyle(document.body).fontFamily);
  assert.match(font, /Public Sans/, `${name}: the stylesheet`);
}

test("each page loads under its policy with nothing refused", async () => {
  await assertDrawn(page, "index.html");
  const tray = await until("the tray panel's page", () => allPages().find((p) => p.url() === "quobe://app/tray.html"));
  await assertDrawn(tray, "tray.html");
  // The panel draws its card only from the tracker's answer to get_status, over the bridge.
  await textOf(tray, "span", /^Not linked$/);
  // Every script error of a page, a refused load among them, is on the program's error stream.
  assert.doesNotMatch(copy.stderr, /Content Security Policy|Refused to|quobe: page/);
  // Nothing outside the embedded pages is served under the scheme, and no file is reachable.
  const reach = await page.evaluate(async () => {
    const status = (url) => fetch(url).then((r) => r.status, () => "refused");
    return [await status("/etc/passwd"), await status("file:///etc/passwd")];
  });
  assert.ok(reach.every((r) => r !== 200), JSON.stringify(reach));
  await tray.screenshot({ path: join(screenshots, "tray-page-over-cdp.png") });
});

test("a page calls the tracker and hears its status change during a drive", async () => {
  await page.evaluate(installProbe);
  await page.evaluate(() => window.__probe.init());

  const status = await page.evaluate(() => window.__probe.invoke("get_status", {}));
  assert.equal(status.ok, true);
  assert.equal(status.payload.linked, false);
  assert.equal(status.payload.current_job, null);

  const bad = await page.evaluate(() => window.__probe.invoke("set_job_notifications", { enabled: "yes" }));
  assert.equal(bad.ok, false);
  assert.match(bad.payload, /^invalid args `enabled` for command `set_job_notifications`/);

  const unknown = await page.evaluate(() => window.__probe.invoke("no_such_command", {}));
  assert.deepEqual(unknown, { ok: false, payload: "Command no_such_command not found" });

  await page.evaluate(() => window.__probe.call("listen", ["status"]));
  const player = spawn(drive, ["--shm", desktop.env.QUOBE_TELEMETRY_SHM, "--speedup", "40", "--km", "2"], {
    env: desktop.env,
    stdio: "ignore",
  });
  try {
    const pushed = await until(
      "a status event with the job",
      () => page.evaluate(() => window.__probe.events("status").find((s) => s.current_job !== null) ?? null),
      90_000,
    );
    assert.equal(pushed.game, "ets2");
    assert.ok(pushed.current_job.source_city, JSON.stringify(pushed.current_job));
    // And the Live page, which listens itself, shows the job the tracker follows.
    await textOf(page, "main", new RegExp(pushed.current_job.destination_city), 30_000);
  } finally {
    player.kill("SIGTERM");
  }
  assert.equal(copy.exit, null);
});

test("without a browser the link page's address is shown, and the code confirmed elsewhere links the tracker", async () => {
  const api = await service.base;
  await click(page, "Link account");
  const address = `${api}/link?code=QUO-8B3K`;
  const card = await textOf(page, "main section", /Quobe couldn't open your browser/, 30_000);
  assert.ok(card.includes(address) && card.includes("QUO-8B3K"), card);
  assert.deepEqual(opened(), [address]);
  // xdg-open's search for a browser stays off the program's output.
  assert.doesNotMatch(copy.stderr, /not found|no method available/);
  await page.screenshot({ path: join(screenshots, "link-without-browser.png") });

  // The player opens the address on another device and confirms the code there.
  const confirmed = await fetch(address);
  assert.equal(confirmed.status, 200);
  await textOf(page, "aside", /Ana Lind/, 30_000);

  // Nor is there a file manager: the log folder's button says so.
  await click(page, "Settings");
  await click(page, "Open log folder");
  const failure = await textOf(page, '[role="alert"]', /^Couldn't open /, 30_000);
  assert.equal(failure, `Couldn't open ${desktop.dataFolder}: xdg-open: no method available for opening '${desktop.dataFolder}'`);
  assert.equal(copy.exit, null);
});
