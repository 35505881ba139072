// The whole program as a player meets it: started at login into the tray, linked to an account on
// the (scripted) web service, it follows a delivery that the drive tool plays through the real
// plug-in, the service accepts the job with a new rank and an achievement, the popup announces it
// in the corner and goes by itself, the tray panel shows the job, and the main window opened from
// the panel lists it in the history. The pictures of the three windows are kept.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import {
  Desktop,
  WebService,
  firstFrame,
  attachToProgram,
  drive,
  freePort,
  geometry,
  screenshot,
  settled,
  textOf,
  until,
  visibleWindows,
  xdotool,
} from "./session.mjs";

const require = createRequire(join(process.env.QUOBE_WEB_DIR, "package.json"));
const { chromium } = require("playwright-core");

const jobsPath = "/api/v1/tracker/jobs";
const mePath = "/api/v1/tracker/me";

// The screen of the test (xvfb-run's) and the tray host's strip along its top edge.
const screen = { width: 1280, height: 800 };

const hoursAgo = (hours) => new Date(Date.now() - hours * 3_600_000).toISOString();

// The account as the web service keeps it; `recent` first holds the jobs of earlier days.
function summary(recent) {
  return {
    driver: { id: "d-ana", name: "Ana Lind", unit: "km" },
    month: { km: 1840 + recent.length, jobs: recent.length + 3 },
    allTime: { km: 52_310 },
    company: {
      name: "Nordlicht Logistics",
      slug: "nordlicht",
      rank: { current: "Road captain", next: { name: "Convoy lead", minKm: 30_000 }, kmInCompany: 21_400 },
    },
    recent,
  };
}

const earlierJobs = [
  { id: "job-870", sourceCity: "Rotterdam", destCity: "Hamburg", game: "ets2", kind: "cargo", passengers: null, cargo: "Steel coils", multiplayer: false, finishedAt: hoursAgo(20), drivenKm: 482.4, income: 12_840, status: "delivered", flag: null },
  { id: "job-861", sourceCity: "Kraków", destCity: "Brno", game: "ets2", kind: "cargo", passengers: null, cargo: "Glass", multiplayer: true, finishedAt: hoursAgo(50), drivenKm: 301.2, income: 5320, status: "delivered", flag: null },
];

// The service's verdict on the upload: accepted, with a new rank and an achievement.
const verdict = {
  id: "job-881",
  status: "verified",
  flag_reasons: [],
  rank_up: { rank: "Road captain", previous: "Senior driver" },
  achievements: [{ id: "first-haul", title: "First haul", description: "Your first delivery tracked by Quobe." }],
};

const desktop = new Desktop();
const service = new WebService();
let attached;

const allPages = () => attached?.browser.contexts().flatMap((c) => c.pages()) ?? [];
const pageAt = (file) => until(`the page ${file}`, () => allPages().find((p) => p.url() === `quobe://app/${file}`));
const windowOfWidth = (test) => () => visibleWindows("Quobe").find((id) => test(geometry(id).width));

// A player's click in the middle of that element: the page fills its window's client area, which
// starts where xdotool says the window is.
async function clickInWindow(windowId, page, selector, pattern) {
  await textOf(page, selector, pattern);
  const box = await page.evaluate(
    ([sel, source]) => {
      const e = [...document.querySelectorAll(sel)].find((el) => new RegExp(source, "s").test(el.innerText));
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    },
    [selector, pattern.source],
  );
  const g = geometry(windowId);
  xdotool("mousemove", String(Math.round(g.x + box.x)), String(Math.round(g.y + box.y)));
  await sleep(100);
  xdotool("click", "1");
}

before(async () => {
  await desktop.start();
  // Linked before: the login that linking left in the data folder.
  mkdirSync(desktop.dataFolder, { recursive: true });
  writeFileSync(join(desktop.dataFolder, "auth.json"), JSON.stringify({ token: "e2e-t0ken", driver_name: "Ana Lind" }));
});

after(async () => {
  await Promise.race([attached?.close(), sleep(5000)]);
  await desktop.stop();
  await service.stop();
});

test("a delivery from the game to the popup, the tray panel and the history", async () => {
  const api = await service.base;
  await service.reply("GET", mePath, 200, summary(earlierJobs));
  await service.reply("POST", "/api/v1/tracker/position", 200, {});
  await service.reply("POST", jobsPath, 201, verdict);

  const port = await freePort();
  const copy = desktop.launch(["--autostart"], { QUOBE_API_URL: api, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
  await desktop.trayIcon();
  assert.equal(windowOfWidth((w) => w > 64)(), undefined, "at login the tracker opens no window beside its icon");

  // The drive: one delivery through the real plug-in, to the end.
  const player = spawn(drive, ["--shm", desktop.env.QUOBE_TELEMETRY_SHM, "--speedup", "40", "--km", "2"], {
    env: desktop.env,
    stdio: "ignore",
  });
  const driven = new Promise((resolve) => player.on("exit", resolve));
  // The moment the popup comes on the screen, seen while the test is busy with the upload.
  const popupMapped = firstFrame(desktop.env, "Quobe", 392, 392);
  try {
    const [upload] = await until("the job on the web service", () => service.requests("POST", jobsPath).length && service.requests("POST", jobsPath), 120_000);
    const { job: finished } = upload.body;
    assert.deepEqual([finished.job.source_city, finished.job.destination_city, finished.status], ["Berlin", "Hamburg", "delivered"]);
    // From now on the account lists the job the service has just taken.
    await service.reply("GET", mePath, 200, summary([
      { id: verdict.id, sourceCity: "Berlin", destCity: "Hamburg", game: "ets2", kind: "cargo", passengers: null,
        cargo: finished.job.cargo, multiplayer: false, finishedAt: new Date().toISOString(),
        drivenKm: finished.driven_km, income: finished.revenue ?? finished.job.income, status: "delivered", flag: null },
      ...earlierJobs,
    ]));

    // The popup: in the bottom right corner of the work area, with the verdict.
    const popupWindow = await until("the popup", windowOfWidth((w) => w === 392), 30_000);
    const appeared = (await popupMapped).at;
    attached = await until("the program's debugging port", () => attachToProgram(chromium, require, port).catch(() => null));
    const popup = await pageAt("popup.html");
    const text = await textOf(popup, '[role="status"]', /Delivered/);
    for (const expected of ["Berlin", "Hamburg", "New rank: Road captain", "First haul", "View on Quobe"]) {
      assert.ok(text.includes(expected), `the popup shows "${expected}": ${text}`);
    }
    // The test's screen has no compositing manager, which the window's transparent margin would
    // need: the card fills its window.
    const fitted = await until("the popup fitted to its card", async () => {
      const cardHeight = await popup.evaluate(() => document.querySelector('[role="status"]').offsetHeight);
      const g = geometry(popupWindow);
      return g.height === cardHeight && g;
    }, 10_000);
    assert.deepEqual(
      [fitted.x + fitted.width, fitted.y + fitted.height],
      [screen.width - 8, screen.height - 8],
      "its bottom right corner 8 pixels inside the work area",
    );
    await settled(popup);
    screenshot("player-popup", fitted);

    await until("the popup closed by itself", () => !visibleWindows("Quobe").includes(popupWindow), 30_000);
    // The card's 8 s run from the window coming on the screen.
    assert.ok(Date.now() - appeared >= 8000, `the popup stayed its display time, not ${Date.now() - appeared} ms`);
  } finally {
    player.kill("SIGTERM");
    await driven;
  }

  // The tray panel, opened by a click on the icon, shows the job just sent.
  await desktop.clickTrayIcon(1);
  const panelWindow = await until("the tray panel", windowOfWidth((w) => w === 352), 30_000);
  const panel = await pageAt("tray.html");
  await textOf(panel, "div", /^Last job sent\n.*Berlin.*Hamburg.*\nThis month/);
  await textOf(panel, "span", /^Linked$/);
  screenshot("player-tray-panel", geometry(panelWindow));

  // "Open Quobe" in the panel: the panel goes, the main window comes.
  await clickInWindow(panelWindow, panel, "button", /^Open Quobe$/);
  const mainWindow = await until("the main window", windowOfWidth((w) => w >= 900), 30_000);
  await until("the tray panel hidden", () => !visibleWindows("Quobe").includes(panelWindow), 10_000);
  const main = await pageAt("index.html");
  await clickInWindow(mainWindow, main, 'nav[aria-label="Tracker"] button', /^History$/);
  const row = await textOf(main, "main button", /Berlin.*Hamburg/, 30_000);
  assert.match(row, /Delivered/);
  await settled(main);
  screenshot("player-main-window", geometry(mainWindow));

  assert.equal(copy.exit, null, copy.stderr);
  assert.doesNotMatch(copy.stderr, /Content Security Policy|Refused to|quobe: page/);
});
