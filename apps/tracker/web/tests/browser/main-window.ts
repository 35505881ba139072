// Shared by the main window's browser tests: the fake tracker's usual answers, and a way to open
// the page with some of them changed.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import { game, games, linked, settings, summary, update } from "./fixtures";
import { fileHarness, openPage, pageProblems } from "./harness";

const BASE: Record<string, Answer | Answer[]> = {
  get_status: { ok: linked },
  get_summary: { ok: summary },
  get_games: { ok: games(game("ets2", { plugin: "ours" }), game("ats", { installed: false, folder: null, plugins_folder: null, plugin: null })) },
  get_update: { ok: update({ state: "idle" }) },
  get_settings: { ok: settings },
  open_site: { ok: null },
  start_link: { ok: null },
  cancel_link: { ok: null },
  unlink: { ok: null },
  keep_open: { ok: null },
  hide_to_tray: { ok: null },
  quit: { ok: null },
  open_log_folder: { ok: null },
};

/** Starts a browser for the test file; `openMain` opens the main window with the usual answers
 *  and `answers` over them, and waits for `waitFor`. */
export function mainWindow() {
  const harness = fileHarness();
  return {
    openMain: (answers: Record<string, Answer | Answer[]> = {}, waitFor = "Live job") =>
      openPage(harness(), "index.html", { host: { answers: { ...BASE, ...answers } }, waitFor }),
    origin: () => harness().pages.origin,
    harness,
  };
}

export async function goTo(page: Page, name: "Live job" | "History" | "Settings") {
  await page.getByRole("navigation", { name: "Tracker" }).getByRole("button", { name }).click();
}

/** Nothing went wrong in the page: no script error, nothing the policy refused. */
export async function expectClean(page: Page & { errors: string[] }) {
  expect(page.errors).toEqual([]);
  expect(await pageProblems(page)).toEqual({ violations: [], errors: [] });
}
