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
  pageFunctions,
  screenshots,
  settled,
  takeOver,
  textOf,
  until,
  visibleWindows,
  xdotool,
} from "./session.mjs";

const require = createRequire(join(process.env.QUOBE_WEB_DIR, "package.json"));
const { chromium } = require("playwright-core");
// The checks of the pages' own browser tests, run here in the program's engine.
const layout = pageFunctions(require, "tests/browser/layout.ts");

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

// What the fake tracker answers once the test has taken the main window's page over: a linked
// driver whose names are 200 letters without a space, a summary with keys left out and a History
// of 10 000 jobs, and a job notice with more to show than the popup's window holds.
const unbroken = (word) => word.repeat(Math.ceil(200 / word.length)).slice(0, 200);
const longName = unbroken("Speditionsgesellschaft");
const linkedStatus = {
  linked: true, driver_name: unbroken("Kowalska"), game: "ets2", game_problem: null,
  current_job: {
    source_city: unbroken("Rotterdam"), destination_city: unbroken("Hamburg"), source_company: unbroken("Tradeaux"),
    destination_company: "Nordlicht", cargo: "Steel coils", cargo_mass_kg: 18_500, planned_distance_km: 482, income: 12_840, kind: "cargo",
  },
  live: { speed_kmh: 81, driven_km: 120, fuel_used_l: 41, cargo_damage: 0.02, paused: false, multiplayer: false, x: 0, z: 0 },
  queued: 1234, last_result: unbroken("Saved"), last_job_id: "j-1", last_flag: null,
  last_rank_up: { rank: unbroken("Captain"), previous: null },
  last_achievements: [{ id: "a1", title: unbroken("Longhaul"), description: "A delivery of more than 450 km." }],
  unreachable: true, last_error: null, pairing: null, testing: null, sequence: 1,
};
const job = (i) => ({
  id: `j-${10_000 - i}`, sourceCity: i === 1 ? unbroken("Rotterdam") : "Rotterdam", destCity: "Hamburg", game: "ets2", kind: "cargo",
  passengers: null, cargo: "Steel coils", multiplayer: false, finishedAt: i === 0 ? null : "2025-03-01T18:04:05Z", drivenKm: 482.4,
  income: 12_840, status: "delivered", flag: null,
});
const longSummary = {
  driver: { id: "d-1", name: unbroken("Kowalska"), unit: "km" },
  month: { km: 3412, jobs: 9 },
  company: { name: longName, slug: "nordlicht", rank: { current: unbroken("Roadcaptain"), next: { name: "Convoy lead" } } },
  recent: [{}, ...Array.from({ length: 10_000 }, (_, i) => job(i))],
};
const tallNotice = {
  status: "delivered", job_id: "j-1", from: unbroken("Sankt-Peterburg"), to: "Kristiansand", facts: ["2 184 km", "€ 148 920", "TruckersMP"],
  rank: unbroken("Roadcaptain"), flag: null, summary: "",
  achievements: ["Long haul", "Across the Baltic", "Night owl", "Convoy", "Heavy", unbroken("Ontime")].map((title, i) => ({
    id: `a${i}`, title, description: "A delivery that took more than most, and a line long enough to wrap.",
  })),
};

/** The layout checks of the pages' browser tests, in the page as the program shows it: nothing
 *  leaves its box, nothing scrolls sideways, no word of a label is split, nothing reads "NaN",
 *  "undefined" or a day of 1970. */
async function assertLaidOut(p, name, boxes) {
  await settled(p);
  for (const box of boxes) assert.deepEqual(await p.evaluate(layout.overflowing, box), [], `${name}: ${box.selector}`);
  assert.deepEqual(await p.evaluate(layout.sidewaysScrolling), [], `${name}: scrolls sideways`);
  assert.deepEqual(await p.evaluate(layout.brokenWords, "body"), [], `${name}: split words`);
  assert.deepEqual(await p.evaluate(layout.missingShown), [], `${name}: missing values shown`);
}

const inView = (selector) => {
  const box = document.querySelector(selector).getBoundingClientRect();
  return box.top >= 0 && box.bottom <= window.innerHeight;
};

test("the pages' own checks hold in the program's engine: scroll bar, long names and missing keys, a long History, a part that cannot be drawn, the popup's cap", async () => {
  // The main window at its smallest.
  xdotool("windowsize", String(mainWindow()), "900", "600");
  await page.waitForFunction(() => window.innerWidth === 900 && window.innerHeight === 600, null, { timeout: 15_000 });

  // The program's own Settings page is taller than the window: its scroll bar is the theme's.
  await click(page, "Settings");
  await textOf(page, "main h2", /^Log$/);
  const look = await page.evaluate(layout.scrollbarLook, { selector: "main", png: (await page.screenshot()).toString("base64") });
  assert.equal(look.width, 10, JSON.stringify(look));
  assert.ok(look.brightest > 30 && look.brightest < 100, `a thin dark thumb: ${JSON.stringify(look)}`);
  await page.screenshot({ path: join(screenshots, "engine-scroll-bar.png") });

  // From here the page answers to a fake tracker.
  await takeOver(page, require, {
    answers: { get_status: { ok: linkedStatus }, get_summary: { ok: longSummary }, popup_notice: { ok: tallNotice } },
    fallback: { ok: null },
  });
  await page.reload();
  await textOf(page, "aside", new RegExp(longName.slice(0, 20)));
  const mainBoxes = [{ selector: "aside" }, { selector: "main", vertical: false }];
  await textOf(page, "main", /Sending/);
  await assertLaidOut(page, "Live", mainBoxes);
  await page.screenshot({ path: join(screenshots, "engine-live-long-names.png") });
  // A History of 10 000 jobs shows its first rows, and no more than fill a few windows.
  await click(page, "History");
  await textOf(page, "main ul", /Rotterdam/);
  const rows = await page.evaluate(() => document.querySelectorAll("main ul > li").length);
  assert.ok(rows > 10 && rows < 200, `${rows} rows drawn`);
  await assertLaidOut(page, "History", mainBoxes);
  await page.screenshot({ path: join(screenshots, "engine-history-long.png") });
  await click(page, "Settings");
  await textOf(page, "main h2", /^Log$/);
  await assertLaidOut(page, "Settings", mainBoxes);
  const unlink = await page.evaluate(() => {
    const box = [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === "Unlink this tracker").getBoundingClientRect();
    return { left: box.left, right: box.right, width: window.innerWidth };
  });
  assert.ok(unlink.left >= 0 && unlink.right <= unlink.width, `Unlink this tracker in view: ${JSON.stringify(unlink)}`);
  await page.screenshot({ path: join(screenshots, "engine-settings-long-names.png") });
  await click(page, "Live job");

  // A status the page cannot draw breaks only the tile that shows it: its message, the line on
  // the program's error stream, the other pages still there, and a reload that brings it back.
  await page.waitForFunction(() => window.__quobeHost.listening().includes("status"));
  await page.evaluate((status) => window.__quobeHost.emit("status", { ...status, last_result: { text: "saved" } }), linkedStatus);
  const message = await textOf(page, '[role="alert"]', /couldn't show/);
  assert.equal(message.replace(/\s+/g, " ").trim(), "Quobe couldn't show this part. The rest of the window works. Reload it to try again. Reload");
  await until("the failure on the error stream", () => /quobe: page main: The page could not be drawn: Error: /.test(copy.stderr), 10_000);
  await textOf(page, "aside", new RegExp(longName.slice(0, 20)));
  await page.screenshot({ path: join(screenshots, "engine-part-error.png") });
  await click(page, "Settings");
  await textOf(page, "main button", /^Unlink this tracker$/);
  await click(page, "Live job");
  await Promise.all([page.waitForEvent("load"), page.evaluate(() => document.querySelector('[role="alert"] button').click())]);
  await textOf(page, "main", /Sending/);
  assert.equal(await page.evaluate(() => document.querySelectorAll('[role="alert"]').length), 0);

  // The tray panel's page, in a view as wide as its window.
  await page.goto("quobe://app/tray.html");
  let cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setDeviceMetricsOverride", { width: 352, height: 640, deviceScaleFactor: 1, mobile: false });
  await textOf(page, ".quobe-popup", /Open Quobe/);
  await assertLaidOut(page, "tray", [{ selector: ".quobe-popup" }]);
  await page.screenshot({ path: join(screenshots, "engine-tray-long-names.png") });
  await cdp.detach();

  // The popup's page, in a view as wide as the popup and as tall as its window may be.
  await page.goto("quobe://app/popup.html");
  cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setDeviceMetricsOverride", { width: 392, height: 600, deviceScaleFactor: 1, mobile: false });
  await textOf(page, '[role="status"]', /Kristiansand/);
  const fits = await page.evaluate(() => window.__quobeHost.callsOf("popup_fit").map((c) => c.args.height));
  assert.equal(fits.at(-1), 600, JSON.stringify(fits));
  assert.equal(await page.evaluate(inView, '[aria-label="Close"]'), true, "the close button in the window");
  assert.equal(await page.evaluate(inView, ".quobe-popup-timer"), true, "the countdown in the window");
  await assertLaidOut(page, "popup", [{ selector: ".quobe-popup" }]);
  await page.screenshot({ path: join(screenshots, "engine-popup-tall.png") });
  const scrolled = await page.evaluate(() => {
    const middle = document.querySelector('[role="status"] button:not([aria-label])').parentElement;
    middle.scrollTop = middle.scrollHeight;
    const link = [...middle.querySelectorAll("span")].find((s) => s.innerText === "View on Quobe").getBoundingClientRect();
    return { link: link.bottom, timer: document.querySelector(".quobe-popup-timer").getBoundingClientRect().top, page: document.scrollingElement.scrollTop };
  });
  assert.ok(scrolled.link <= scrolled.timer && scrolled.page === 0, JSON.stringify(scrolled));
  await page.screenshot({ path: join(screenshots, "engine-popup-tall-scrolled.png") });
  await cdp.detach();
  assert.equal(copy.exit, null);
});
