// Every window with its data at the edges, in Debian's Chromium against the fake tracker: texts of
// 200 characters with no place to break a line, a summary of the web service with keys left out,
// and figures and times past any sense. Each text stays in its box (cut or wrapped), no window
// scrolls sideways, every control stays within reach, and nothing reads "NaN", "undefined", a day
// of 1970, an infinity or a figure no driver comes to.
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import type { Status, Summary } from "../../src/lib/types";
import { delivered, driving, game, games, linked, longNotice, longStatus, longSummary, summary, unbroken } from "./fixtures";
import { host, openPage, snap } from "./harness";
import { brokenWords, cutShortTexts, looseRoutes, missingShown, offFigures, overflowing, scrolledHidden, sidewaysScrolling } from "./layout";
import { expectClean, goTo, mainWindow } from "./main-window";

const { openMain, harness } = mainWindow();

type Data = { name: string; answers: Record<string, Answer | Answer[]> };

const company = summary.company!;

// Figures as the web service has sent them (1e308 and below zero), and as a game's float at its
// largest (3.4e38) would come through the tracker; times that Date would take for a day they do
// not mean: seconds for milliseconds, the text "0" for the year 2000.
const HUGE = 1e308;
const FLOAT_MAX = 3.4e38;
const offStatus: Status = {
  ...driving,
  current_job: { ...driving.current_job!, planned_distance_km: FLOAT_MAX, income: FLOAT_MAX, cargo_mass_kg: FLOAT_MAX },
  live: { speed_kmh: FLOAT_MAX, driven_km: FLOAT_MAX, fuel_used_l: FLOAT_MAX, cargo_damage: FLOAT_MAX, paused: false, multiplayer: false, x: 0, z: 0 },
};
const offSummary = {
  ...summary,
  month: { km: HUGE, jobs: HUGE },
  allTime: { km: -HUGE },
  company: { ...company, rank: { ...company.rank, ladder: { metric: "jobs", value: -HUGE, next: { name: "Boss", min: HUGE } } } },
  recent: summary.recent!.map((job, i) => ({
    ...job,
    drivenKm: i % 2 ? -HUGE : HUGE,
    income: i % 2 ? HUGE : -HUGE,
    passengers: job.kind === "passengers" ? HUGE : null,
    finishedAt: [1_709_251_200, "0", "1709251200", 1_709_251_200_000, "2024-02-30T10:00:00Z"][i],
  })),
} as unknown as Summary;

/** The data the windows are shown with: all at its longest, keys missing in turn, and figures and
 *  times past any sense. */
const DATA: Data[] = [
  {
    name: "long",
    answers: {
      get_status: { ok: longStatus },
      get_summary: { ok: longSummary },
      popup_notice: { ok: longNotice },
      get_games: { ok: games(game("ets2", { name: unbroken("Eurotrucksimulator"), folder: `/${unbroken("steamapps")}`, plugins_folder: `/${unbroken("plugins")}` })) },
    },
  },
  {
    name: "long-goal",
    answers: {
      get_status: { ok: { ...longStatus, unreachable: true } },
      get_summary: { ok: { ...longSummary, company: { ...longSummary.company!, goal: { title: unbroken("Springhaul"), done: 41_250, target: 50_000, yours: 3_120, metric: unbroken("metric") } } } },
      popup_notice: { ok: { ...longNotice, status: "flagged" } },
    },
  },
  {
    name: "missing",
    answers: {
      get_status: { ok: { ...linked, game: "ets2", current_job: { ...longStatus.current_job!, planned_distance_km: null } } },
      get_summary: {
        ok: {
          ...summary,
          allTime: {},
          company: { ...company, rank: { current: "Senior driver", next: { name: "Convoy lead" } } },
          recent: [{ ...summary.recent![0], finishedAt: null }, {}, { id: "j-1" }, { ...summary.recent![1], status: undefined, game: undefined }],
        } as unknown as Summary,
      },
    },
  },
  {
    name: "missing-goal",
    answers: {
      get_summary: { ok: { ...summary, month: { km: 120, jobs: 2 }, company: { ...company, goal: {} } } as unknown as Summary },
    },
  },
  {
    name: "missing-ladder",
    answers: {
      get_summary: { ok: { ...summary, company: { ...company, rank: { current: null, ladder: {} } } } as unknown as Summary },
    },
  },
  {
    name: "off-contract",
    answers: { get_status: { ok: offStatus }, get_summary: { ok: offSummary } },
  },
  {
    name: "off-contract-goal",
    answers: {
      get_status: { ok: offStatus },
      get_summary: { ok: { ...offSummary, company: { ...company, goal: { title: "Spring haul", done: -5, target: 10, yours: HUGE, metric: "km" } } } as unknown as Summary },
    },
  },
  {
    name: "missing-rank-figures",
    answers: {
      get_summary: { ok: { ...summary, company: { name: "Nordlicht", rank: { current: "Senior driver", next: null } } } as unknown as Summary },
    },
  },
];

/** The windows, each at the sizes it is shown at, with the controls that must stay in reach. */
const WINDOWS: {
  name: string;
  file: string;
  sizes: [number, number][];
  page?: "Live job" | "History" | "Settings";
  /** Boxes that nothing may leave; the main area may grow downwards, as it scrolls. */
  boxes: { selector: string; vertical?: boolean }[];
  /** A small window's command that asks for its height, and the heights the tracker makes it. */
  fit?: { command: string; min: number; max: number };
  controls: (page: Page) => Locator[];
}[] = [
  {
    name: "live",
    file: "index.html",
    sizes: [[900, 600], [1400, 900]],
    page: "Live job",
    boxes: [{ selector: "aside" }, { selector: "main", vertical: false }],
    controls: (page) => [
      page.getByRole("navigation", { name: "Tracker" }).getByRole("button", { name: "Settings" }),
      page.locator("main").getByRole("button", { name: "View on Quobe" }),
    ],
  },
  {
    name: "history",
    file: "index.html",
    sizes: [[900, 600], [1400, 900]],
    page: "History",
    boxes: [{ selector: "aside" }, { selector: "main", vertical: false }],
    controls: (page) => [page.getByRole("button", { name: "Refresh" }), page.getByRole("button", { name: "All jobs on Quobe" })],
  },
  {
    name: "settings",
    file: "index.html",
    sizes: [[900, 600], [1400, 900]],
    page: "Settings",
    boxes: [{ selector: "aside" }, { selector: "main", vertical: false }],
    controls: (page) => [page.getByRole("button", { name: "Unlink this tracker" }), page.getByRole("button", { name: "Open log folder" })],
  },
  {
    name: "tray",
    file: "tray.html",
    sizes: [[352, 640]],
    boxes: [{ selector: ".quobe-popup" }],
    fit: { command: "tray_panel_fit", min: 120, max: 640 },
    controls: (page) => ["Open Quobe", "Live map", "Your profile", "Dashboard"].map((name) => page.getByRole("button", { name })),
  },
  {
    name: "popup",
    file: "popup.html",
    sizes: [[392, 600]],
    boxes: [{ selector: ".quobe-popup" }],
    fit: { command: "popup_fit", min: 80, max: 600 },
    controls: (page) => [page.getByRole("button", { name: "Close" }), page.getByText(/^(View on Quobe|See why on Quobe)$/)],
  },
];

async function open(window: (typeof WINDOWS)[number], data: Data, [width, height]: [number, number]) {
  let page;
  if (window.file === "index.html") {
    page = await openMain(data.answers);
    await goTo(page, window.page!);
    await page.getByRole("heading", { name: window.page, exact: true }).waitFor();
  } else {
    page = await openPage(harness(), window.file, {
      width,
      height,
      host: { answers: { get_status: { ok: linked }, get_summary: { ok: summary }, popup_notice: { ok: delivered }, ...data.answers }, fallback: { ok: null } },
    });
    await page.locator(".quobe-popup").waitFor();
    // The pointer on the card holds the popup's countdown (a clock of the page's own would be the
    // whole browser's, and stop the other windows' time).
    if (window.name === "popup") await page.locator(".quobe-popup").hover();
  }
  await page.setViewportSize({ width, height });
  // What comes with the summary is drawn once it is there.
  if (window.file !== "popup.html") await host(page).called("get_summary");
  await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
  if (window.fit) {
    // A small window is as tall as its page asks, within what the tracker allows.
    const { command, min, max } = window.fit;
    const card = page.locator(".quobe-popup");
    const asked = async () => (await host(page).calls(command)).at(-1)?.args.height;
    await expect.poll(asked).toBe((await card.evaluate((e) => (e as HTMLElement).offsetHeight)) + 32);
    await page.setViewportSize({ width, height: Math.min(Math.max((await asked()) as number, min), max) });
  }
  return page;
}

/** Whether `control` lies wholly inside the window once it is scrolled to, through boxes that the
 *  player can scroll. */
async function inReach(page: Page, control: Locator) {
  await control.scrollIntoViewIfNeeded();
  const box = await control.boundingBox();
  const size = page.viewportSize()!;
  const inside = box !== null && box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width + 0.5 && box.y + box.height <= size.height + 0.5;
  return inside && (await page.evaluate(scrolledHidden)).length === 0;
}

describe.each(DATA)("$name data", (data) => {
  it.each(WINDOWS.flatMap((window) => window.sizes.map((size) => ({ window, size, label: `${window.name} at ${size.join("x")}` }))))(
    "stays in its boxes in the $label window",
    async ({ window, size }) => {
      const page = await open(window, data, size);
      const picture = `data-${data.name}-${window.name}-${size.join("x")}`;
      await snap(page, picture, undefined, { transparent: window.file !== "index.html" });
      // And the foot of a page taller than its window.
      if (await page.evaluate(() => document.querySelector("main")?.scrollBy(0, 10_000) !== undefined)) await snap(page, `${picture}-foot`);
      for (const box of window.boxes) expect(await page.evaluate(overflowing, box), box.selector).toEqual([]);
      expect(await page.evaluate(sidewaysScrolling)).toEqual([]);
      expect(await page.evaluate(brokenWords, "body")).toEqual([]);
      expect(await page.evaluate(cutShortTexts, "body")).toEqual([]);
      expect(await page.evaluate(looseRoutes)).toEqual([]);
      expect(await page.evaluate(missingShown)).toEqual([]);
      expect(await page.evaluate(offFigures)).toEqual([]);
      for (const control of window.controls(page)) {
        if ((await control.count()) === 0) continue;
        expect(await inReach(page, control), String(control)).toBe(true);
      }
      await expectClean(page);
      await page.close();
    },
  );
});
