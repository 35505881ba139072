// The main window's page in Debian's Chromium against the fake tracker: each state a player can
// meet, with a screenshot of it kept as a test artefact.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import type { Status } from "../../src/lib/types";
import { driving, game, games, linked, settings, summary, unlinked, update } from "./fixtures";
import { type Harness, host, openPage, pageProblems, snap, startHarness } from "./harness";

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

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

/** Opens the main window with the base answers and `answers` over them; waits for the shell. */
async function openMain(answers: Record<string, Answer | Answer[]> = {}, waitFor = "Live job") {
  const page = await openPage(harness, "index.html", { host: { answers: { ...BASE, ...answers } }, waitFor });
  return page;
}

async function goTo(page: Page, name: "Live job" | "History" | "Settings") {
  await page.getByRole("navigation", { name: "Tracker" }).getByRole("button", { name }).click();
}

/** Nothing went wrong in the page: no script error, nothing the policy refused. */
async function expectClean(page: Page & { errors: string[] }) {
  expect(page.errors).toEqual([]);
  expect(await pageProblems(page)).toEqual({ violations: [], errors: [] });
}

describe("start", () => {
  it("shows Starting… until the first status, and listens for events only after it", async () => {
    const page = await openMain({ get_status: [{ hold: true }, { ok: linked }] }, "Starting…");
    const fake = host(page);
    await fake.holding("get_status");
    await snap(page, "loading");
    expect(await fake.emit("tray-notice", null)).toBe(false);
    expect(await fake.journal()).toEqual(["invoke get_status"]);

    await fake.release("get_status", { ok: linked });
    await page.getByRole("navigation", { name: "Tracker" }).waitFor();
    await fake.called("get_status", 2);
    const journal = await fake.journal();
    const listened = journal.indexOf("listen status");
    expect(listened).toBeGreaterThan(0);
    // The second reading comes after the registration has been answered.
    expect(journal.lastIndexOf("invoke get_status")).toBeGreaterThan(listened);
    expect(journal).toEqual(expect.arrayContaining(["listen update", "listen tray-notice", "invoke get_games", "invoke get_update", "invoke get_summary"]));
    await expectClean(page);
    await page.close();
  });

  it("shows why the tracker could not be read, and does not try again", async () => {
    const page = await openMain({ get_status: { error: "Quobe's tracker did not answer." } }, "did not answer");
    const fake = host(page);
    expect(await page.getByRole("alert").textContent()).toBe("Quobe's tracker did not answer.");
    expect(await page.getByText("Starting…").count()).toBe(0);
    await snap(page, "loading-error");
    expect(await fake.calls("get_status")).toHaveLength(1);
    expect(await fake.journal()).toEqual(["invoke get_status"]);
    await page.close();
  });

  it("keeps the later of a status event and the second reading", async () => {
    const page = await openMain({ get_status: [{ ok: linked }, { hold: true }], get_summary: { hold: true } });
    const fake = host(page);
    await fake.holding("get_status");
    await fake.emit("status", { ...linked, driver_name: "From the event" });
    await page.getByText("From the event").waitFor();
    await fake.release("get_status", { ok: { ...linked, driver_name: "From the reading" } });
    await page.getByText("From the reading").waitFor();
    await page.close();
  });
});

describe("account and linking", () => {
  it("offers to link while unlinked, and never asks for the summary", async () => {
    const page = await openMain({ get_status: { ok: unlinked } });
    await goTo(page, "History");
    await page.getByText("Link this tracker to your account").waitFor();
    expect(await page.getByText("Once linked, the jobs Quobe saved for you show up here").count()).toBe(1);
    const account = page.locator("aside").getByText("Not linked");
    expect(await account.count()).toBe(1);
    expect(await page.getByText("Jobs wait on this PC until you link.").count()).toBe(1);
    // Without a summary: no company link.
    expect(await page.getByRole("list", { name: "On the website" }).getByRole("button").allTextContents()).toEqual([
      "Dashboard",
      "Live map",
      "Leaderboards",
    ]);
    await snap(page, "unlinked");
    expect(await host(page).calls("get_summary")).toEqual([]);
    await expectClean(page);
    await page.close();
  });

  it("links with the code shown, opens only https pages and can cancel", async () => {
    const page = await openMain({ get_status: { ok: unlinked }, start_link: { hold: true } });
    const fake = host(page);
    await goTo(page, "History");
    const link = page.getByRole("button", { name: "Link account" });
    await link.click();
    await fake.holding("start_link");
    expect(await link.isDisabled()).toBe(true);
    await fake.release("start_link", { ok: { user_code: "QK7-M2P", verification_url: "https://quobe.app/link" } });
    await page.waitForFunction(() => !document.querySelector("button[disabled]"));

    const pairing = { user_code: "QK7-M2P", verification_url: "https://quobe.app/link?code=QK7-M2P" };
    await fake.emit("status", { ...unlinked, pairing });
    await page.getByText("Check the code in your browser").waitFor();
    expect(await page.getByText("QK7-M2P", { exact: true }).count()).toBe(1);
    await snap(page, "linking");

    await page.getByRole("button", { name: "Open the page again" }).click();
    await page.waitForFunction(() => (window as unknown as { __quobeHost: { opened: string[] } }).__quobeHost.opened.length > 0);
    expect(await fake.opened()).toEqual([pairing.verification_url]);

    // A verification address that is not https is never opened.
    for (const url of ["http://quobe.app/link", "javascript:alert(1)", "file:///etc/passwd", "not an address"]) {
      await fake.emit("status", { ...unlinked, pairing: { ...pairing, verification_url: url } });
      await page.getByRole("button", { name: "Open the page again" }).click();
    }
    await page.getByRole("button", { name: "Cancel" }).click();
    await fake.called("cancel_link");
    expect(await fake.opened()).toEqual([pairing.verification_url]);

    await fake.emit("status", unlinked);
    await page.getByRole("button", { name: "Link account" }).waitFor();
    await expectClean(page);
    await page.close();
  });

  it("shows a failed command in the banner on every page until the next run", async () => {
    const page = await openMain({
      get_status: { ok: unlinked },
      start_link: [{ error: "Couldn't reach Quobe: the connection timed out." }, { hold: true }],
    });
    const fake = host(page);
    await goTo(page, "History");
    await page.getByRole("button", { name: "Link account" }).click();
    const banner = page.locator("main").getByRole("alert");
    await banner.waitFor();
    expect(await banner.textContent()).toBe("Couldn't reach Quobe: the connection timed out.");
    await snap(page, "error-banner");
    await goTo(page, "Settings");
    expect(await banner.textContent()).toBe("Couldn't reach Quobe: the connection timed out.");
    await page.getByRole("button", { name: "Link account" }).click();
    await fake.called("start_link", 2);
    await banner.waitFor({ state: "detached" });
    await page.close();
  });

  it("shows the account from the summary and opens the site with the values encoded", async () => {
    const company = { ...summary.company!, name: "Nordlicht / Süd", slug: "nord/licht?x=1" };
    const page = await openMain({
      get_summary: { ok: { ...summary, driver: { ...summary.driver, id: "42/../admin" }, company } },
    });
    const fake = host(page);
    const aside = page.locator("aside");
    await aside.getByText("Marta Kowalska").waitFor();
    expect(await aside.getByText("Nordlicht / Süd · Senior driver").count()).toBe(1);
    expect(await aside.getByText("Linked, all sent").count()).toBe(1);
    const links = page.getByRole("list", { name: "On the website" }).getByRole("button");
    expect(await links.allTextContents()).toEqual(["Dashboard", "Nordlicht / Süd", "Live map", "Leaderboards"]);
    await goTo(page, "History");
    await page.getByText("Rotterdam").first().waitFor();
    await snap(page, "linked");

    for (const name of ["Dashboard", "Nordlicht / Süd", "Live map", "Leaderboards"]) await links.getByText(name).click();
    await page.getByRole("button", { name: /Marta Kowalska/ }).click();
    await fake.called("open_site", 5);
    expect((await fake.calls("open_site")).map((c) => c.args)).toEqual([
      { path: "/dashboard" },
      { path: "/vtc/nord%2Flicht%3Fx%3D1" },
      { path: "/map" },
      { path: "/leaderboards" },
      { path: "/driver/42%2F..%2Fadmin" },
    ]);
    expect(await page.getByRole("button", { name: /Marta Kowalska/ }).getAttribute("title")).toBe("Your profile on Quobe");
    await expectClean(page);
    await page.close();
  });

  it.each([
    [{ unreachable: true, queued: 0 }, "Can't reach Quobe", "Jobs stay on this PC and are sent once Quobe answers."],
    [{ unreachable: true, queued: 1234 }, "Can't reach Quobe, 1234 waiting", "Jobs stay on this PC and are sent once Quobe answers."],
    [{ unreachable: false, queued: 3 }, "Linked, 3 waiting", null],
  ])("tells the sending state %o", async (change, text, tooltip) => {
    const page = await openMain({ get_status: { ok: { ...linked, ...change } }, get_summary: { hold: true } });
    const line = page.locator("aside").getByText(text, { exact: true });
    await line.waitFor();
    expect(await line.getAttribute("title")).toBe(tooltip);
    // Without a summary the card is no button, and the name comes from the status.
    expect(await page.locator("aside").getByText("marta_k", { exact: true }).count()).toBe(1);
    expect(await page.getByRole("button", { name: /marta_k/ }).count()).toBe(0);
    if (change.unreachable && change.queued) await snap(page, "account-unreachable");
    await page.close();
  });

  it("shows what the server sends as text, never as markup", async () => {
    const hostile = '<img src="x" onerror="window.__pwned=1">Marta';
    const page = await openMain({
      get_status: { ok: { ...linked, driver_name: hostile } },
      get_summary: { ok: { ...summary, driver: { ...summary.driver, name: hostile }, recent: [] } },
      unlink: { error: "<b>bold</b>\nsecond line" },
    });
    await goTo(page, "Settings");
    await page.getByText("Logging jobs for").waitFor();
    expect(await page.getByText(hostile).count()).toBeGreaterThanOrEqual(2);
    await page.getByRole("button", { name: "Unlink this tracker" }).click();
    const banner = page.locator("main").getByRole("alert").first();
    await banner.waitFor();
    expect(await banner.innerText()).toBe("<b>bold</b>\nsecond line");
    expect(await page.evaluate(() => document.querySelectorAll("main img, main b, aside img").length)).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    await page.close();
  });
});

describe("history", () => {
  it("lists the jobs with their verdicts, review notes and details", async () => {
    const page = await openMain();
    const fake = host(page);
    await goTo(page, "History");
    const list = page.locator("main ul");
    await list.getByText("Rotterdam").waitFor();
    const rows = await list.locator(":scope > li").evaluateAll((items) => items.map((li) => (li as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
    expect(rows).toHaveLength(5);
    expect(rows[0]).toMatch(/^Rotterdam Hamburg ETS2 Steel coils · Today, 14:05 482 km € 12 840 Delivered$/);
    expect(rows[1]).toMatch(/^Kraków Brno ETS2 1 234 passengers · TruckersMP · Yesterday, 09:05 161 km € 5 320 In review /);
    expect(rows[1]).toContain("The route jumped 41 km between two points.");
    expect(rows[1]).toContain("A moderator looks at it within a day.");
    expect(rows[1]).toContain("Keep Quobe running while you drive.");
    expect(rows[2]).toMatch(/^Phoenix Las Vegas ATS By car · Pickup truck · \d+ \w{3} 486 km \$ 4 100 Cancelled$/);
    expect(rows[3]).toMatch(/^Sacramento Reno ATS Coach route · .* Rejected$/);
    expect(rows[4]).toMatch(/^Lyon Genève ETS2 1 passenger · /);
    // The arrow between the cities is read as "to".
    expect(await list.getByRole("button").first().getAttribute("aria-label")).toBeNull();
    expect(await list.getByRole("img", { name: "to" }).count()).toBe(5);
    await snap(page, "history");

    await list.getByRole("button").nth(1).click();
    await page.getByRole("button", { name: "All jobs on Quobe" }).click();
    await fake.called("open_site", 2);
    expect((await fake.calls("open_site")).map((c) => c.args.path)).toEqual(["/jobs/j-300", "/dashboard"]);
    await expectClean(page);
    await page.close();
  });

  it("writes distances in miles for a driver who uses them, and survives a verdict it does not know", async () => {
    const recent = [
      { ...summary.recent![1], flag: null, status: "disputed" },
      { ...summary.recent![0], id: "a/b?c#d" },
    ];
    const page = await openMain({ get_summary: { ok: { ...summary, driver: { ...summary.driver, unit: "mi" }, recent } } });
    const fake = host(page);
    await goTo(page, "History");
    await page.getByText("Kraków").waitFor();
    expect(await page.getByText("100 mi", { exact: true }).count()).toBe(1);
    expect(await page.getByText("300 mi", { exact: true }).count()).toBe(1);
    expect(await page.getByText("disputed", { exact: true }).count()).toBe(1);
    await snap(page, "history-miles");
    await page.locator("main ul").getByRole("button").nth(1).click();
    await fake.called("open_site");
    expect((await fake.calls("open_site"))[0].args).toEqual({ path: "/jobs/a%2Fb%3Fc%23d" });
    await page.close();
  });

  it("shows placeholders while loading, with the refresh button spinning and disabled", async () => {
    const page = await openMain({ get_summary: { hold: true } });
    await goTo(page, "History");
    const placeholder = page.locator('main [aria-busy="true"]');
    await placeholder.waitFor();
    expect(await placeholder.locator("li").count()).toBe(4);
    const refresh = page.getByRole("button", { name: "Refresh" });
    expect(await refresh.isDisabled()).toBe(true);
    expect(await refresh.locator("svg").getAttribute("class")).toContain("animate-spin");
    await snap(page, "history-loading");
    await page.close();
  });

  it("offers to try again after a failed first load, and keeps the list after a failed refresh", async () => {
    const page = await openMain({
      get_summary: [{ error: "Quobe answered with an error (502)." }, { ok: summary }, { error: "Couldn't reach Quobe." }],
    });
    const fake = host(page);
    await goTo(page, "History");
    const card = page.getByRole("alert");
    await card.getByText("Couldn't load your jobs").waitFor();
    expect(await card.getByText("Quobe answered with an error (502).").count()).toBe(1);
    await snap(page, "history-error");

    await card.getByRole("button", { name: "Try again" }).click();
    await page.getByText("Rotterdam").waitFor();
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.getByText("Couldn't refresh: Couldn't reach Quobe.").waitFor();
    expect(await page.getByText("Rotterdam").count()).toBe(1);
    await snap(page, "history-refresh-failed");
    expect(await fake.calls("get_summary")).toHaveLength(3);
    await page.close();
  });

  it("says there are no jobs yet, also when a later refresh fails", async () => {
    const page = await openMain({ get_summary: [{ ok: { ...summary, recent: [] } }, { error: "Couldn't reach Quobe." }] });
    await goTo(page, "History");
    await page.getByText("No jobs yet").waitFor();
    await snap(page, "history-empty");
    await page.getByRole("button", { name: "Refresh" }).click();
    await host(page).called("get_summary", 2);
    await page.getByRole("button", { name: "Refresh" }).and(page.locator(":enabled")).waitFor();
    expect(await page.getByText("No jobs yet").count()).toBe(1);
    expect(await page.getByText(/Couldn't refresh/).count()).toBe(0);
    await page.close();
  });

  it("reads the summary again after an accepted upload, and drops it when unlinked", async () => {
    const page = await openMain({ get_summary: [{ ok: summary }, { ok: { ...summary, recent: [] } }] });
    const fake = host(page);
    await goTo(page, "History");
    await page.getByText("Rotterdam").waitFor();
    await fake.emit("status", { ...linked, last_job_id: "j-302" });
    await page.getByText("No jobs yet").waitFor();
    await fake.emit("status", unlinked);
    await page.getByText("Link this tracker to your account").waitFor();
    expect(await page.locator("aside").getByText("Not linked").count()).toBe(1);
    expect(await fake.calls("get_summary")).toHaveLength(2);
    await page.close();
  });

  it("never puts an old account's summary over the unlinked page", async () => {
    const page = await openMain({ get_summary: { hold: true } });
    const fake = host(page);
    await goTo(page, "History");
    await fake.holding("get_summary");
    await fake.emit("status", unlinked);
    await page.getByText("Link this tracker to your account").waitFor();
    await fake.release("get_summary", { ok: summary });
    await fake.emit("status", { ...unlinked, queued: 1 });
    expect(await page.getByText("Rotterdam").count()).toBe(0);
    expect(await page.locator("aside").getByText("Marta Kowalska").count()).toBe(0);
    await page.close();
  });
});

describe("update banner", () => {
  async function banner(page: Page, info: Record<string, unknown>, status: Status = linked) {
    const fake = host(page);
    await fake.emit("status", status);
    await fake.emit("update", update(info));
  }

  it.each([
    ["available", { state: "available", version: "0.8.0", notes: null }, linked, "Quobe 0.8.0 is available. Installing takes a few seconds and restarts Quobe.", true],
    ["available-tracking", { state: "available", version: "0.8.0", notes: null }, driving, "Quobe 0.8.0 is available. You can install it after this delivery.", false],
    ["downloading", { state: "downloading", downloaded: 5_250_000, total: 12_000_000 }, linked, "Downloading the update, 5.3 of 12.0 MB…", null],
    ["downloading-unknown-size", { state: "downloading", downloaded: 5_250_000, total: null }, linked, "Downloading the update, 5.3 MB…", null],
    ["installing", { state: "installing" }, linked, "Installing. Quobe restarts in a moment.", null],
  ] as const)("%s", async (name, info, status, text, enabled) => {
    const page = await openMain();
    await host(page).listens("update");
    await banner(page, info, status);
    const box = page.getByRole("status");
    await box.getByText(text.slice(0, 12)).waitFor();
    expect((await box.innerText()).replace(/\s+/g, " ").replace(" Install and restart", "").trim()).toBe(text);
    const button = box.getByRole("button", { name: "Install and restart" });
    if (enabled === null) expect(await button.count()).toBe(0);
    else expect(await button.isEnabled()).toBe(enabled);
    await snap(page, `update-${name}`);
    await page.close();
  });

  it("installs, shows the refusal under the notice, and hides for a failure and on other pages", async () => {
    const page = await openMain({
      install_update: { error: "Finish the delivery first. Installing restarts Quobe, and the job in progress would be lost." },
    });
    const fake = host(page);
    await fake.listens("update");
    await fake.emit("update", update({ state: "available", version: "0.8.0", notes: null }));
    await page.getByRole("button", { name: "Install and restart" }).click();
    const refusal = page.getByRole("status").getByRole("alert");
    await refusal.waitFor();
    expect(await refusal.textContent()).toBe(
      "Finish the delivery first. Installing restarts Quobe, and the job in progress would be lost.",
    );
    await snap(page, "update-refused");
    await goTo(page, "History");
    expect(await page.getByText("Quobe 0.8.0 is available.").count()).toBe(0);
    await goTo(page, "Live job");
    await fake.emit("update", update({ state: "failed", message: "The update couldn't be installed: bad signature" }));
    await page.getByText("Quobe 0.8.0 is available.").waitFor({ state: "detached" });
    await page.close();
  });

  it("keeps an update event over an older reading that arrives after it", async () => {
    const page = await openMain({ get_update: { hold: true } });
    const fake = host(page);
    await fake.listens("update");
    await fake.emit("update", update({ state: "available", version: "0.8.0", notes: null }));
    await page.getByText("Quobe 0.8.0 is available.").waitFor();
    await fake.release("get_update", { ok: update({ state: "idle" }) });
    await fake.emit("status", { ...linked, queued: 1 });
    expect(await page.getByText("Quobe 0.8.0 is available.").count()).toBe(1);
    await page.close();
  });
});

describe("the close-to-tray notice", () => {
  it("traps the focus, closes on Escape and keeps the window open", async () => {
    const page = await openMain();
    const fake = host(page);
    await fake.listens("tray-notice");
    await fake.emit("tray-notice", null);
    const dialog = page.getByRole("alertdialog", { name: "Quobe keeps running in the tray" });
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Close to tray");
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    }
    // A press outside does not close it.
    await page.mouse.click(10, 10);
    expect(await dialog.isVisible()).toBe(true);

    await snap(page, "tray-notice");
    const box = await dialog.boundingBox();
    // Centred, and at most 28rem wide.
    expect(box!.width).toBeLessThanOrEqual(448);
    expect(Math.abs(box!.x + box!.width / 2 - 520)).toBeLessThan(1);
    expect(Math.abs(box!.y + box!.height / 2 - 340)).toBeLessThan(1);

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await fake.called("keep_open");
    expect(await fake.calls("hide_to_tray")).toEqual([]);
    await expectClean(page);
    await page.close();
  });

  it("quits without closing, and closes to the tray", async () => {
    const page = await openMain();
    const fake = host(page);
    await fake.listens("tray-notice");
    await fake.emit("tray-notice", null);
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("button", { name: "Quit Quobe" }).click();
    await fake.called("quit");
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByRole("button", { name: "Close to tray" }).click();
    await dialog.waitFor({ state: "detached" });
    await fake.called("hide_to_tray");
    expect(await fake.calls("keep_open")).toEqual([]);
    // The next close of the window asks again.
    await fake.emit("tray-notice", null);
    await dialog.waitFor();
    await page.close();
  });
});

describe("games and the plug-in", () => {
  const notInstalled = game("ats", { installed: false, folder: null, plugins_folder: null, plugin: null });

  async function openGames(report: unknown, answers: Record<string, Answer | Answer[]> = {}) {
    const page = await openMain({ get_games: { ok: report }, ...answers });
    await goTo(page, "Settings");
    await page.getByRole("heading", { name: "Games" }).waitFor();
    return page;
  }

  const section = (page: Page) => page.locator("section", { has: page.getByRole("heading", { name: "Games" }) });

  it("installs the plug-in, with every plug-in button held while it runs", async () => {
    const before = games(game("ets2", { old_plugin: true }), game("ats", { plugin: "other_build" }));
    const after = games(game("ets2", { plugin: "ours", old_plugin: true }), game("ats", { plugin: "other_build" }));
    const page = await openGames(before, { install_plugin: { hold: true } });
    const fake = host(page);
    const games_ = section(page);
    await games_.getByText("Plugin missing").waitFor();
    expect(await games_.getByText("Plugin needs an update").count()).toBe(1);
    expect(
      await games_.getByText("The quobe-telemetry.so in this game's folder comes from an older or newer Quobe.", { exact: false }).count(),
    ).toBe(1);
    expect(await games_.getByText("The old plugin is still here: scs-telemetry.so").count()).toBe(1);
    await snap(page, "games", games_);

    await games_.getByRole("button", { name: "Install plugin" }).click();
    await fake.holding("install_plugin");
    expect((await fake.calls("install_plugin"))[0].args).toEqual({ game: "ets2" });
    // The old plug-in's box belongs to the game under work, so it says so as well.
    const buttons = ["Installing…", "Update plugin", "Removing…", "Check again"];
    for (const name of buttons) expect(await games_.getByRole("button", { name }).isDisabled(), name).toBe(true);
    await snap(page, "games-installing", games_);

    await fake.release("install_plugin", { ok: after });
    await games_.getByText("Plugin installed").waitFor();
    const notice = games_.getByRole("status");
    expect(await notice.textContent()).toBe(
      'The next time Euro Truck Simulator 2 starts, it shows an "SDK features" notice. Choose OK there once and Quobe can read your deliveries. If the game is open now, restart it.',
    );
    expect(await games_.getByRole("button", { name: "Reinstall" }).isEnabled()).toBe(true);
    await snap(page, "games-installed", games_);

    // Updating the other build works the same way, with its own words.
    await fake.answer("install_plugin", { hold: true });
    await games_.getByRole("button", { name: "Update plugin" }).click();
    await games_.getByRole("button", { name: "Updating…" }).waitFor();
    await fake.release("install_plugin", { ok: games(game("ets2", { plugin: "ours", old_plugin: true }), game("ats", { plugin: "ours" })) });
    await games_.getByRole("status").nth(1).waitFor();
    expect(await games_.getByText("Plugin installed").count()).toBe(2);
    await expectClean(page);
    await page.close();
  });

  it("removes the old plug-in", async () => {
    const page = await openGames(games(game("ets2", { plugin: "other_build", old_plugin: true }), notInstalled), {
      remove_old_plugin: { hold: true },
    });
    const fake = host(page);
    const games_ = section(page);
    await games_.getByRole("button", { name: "Remove old plugin" }).click();
    await fake.holding("remove_old_plugin");
    expect((await fake.calls("remove_old_plugin"))[0].args).toEqual({ game: "ets2" });
    // The game is under work: its own button says so too.
    expect(await games_.getByRole("button", { name: "Removing…" }).isDisabled()).toBe(true);
    expect(await games_.getByRole("button", { name: "Updating…" }).isDisabled()).toBe(true);
    await snap(page, "games-removing", games_);
    await fake.release("remove_old_plugin", { ok: games(game("ets2", { plugin: "other_build" }), notInstalled) });
    await games_.getByText("The old plugin is still here", { exact: false }).waitFor({ state: "detached" });
    expect(await games_.getByRole("button", { name: "Update plugin" }).isEnabled()).toBe(true);
    await page.close();
  });

  const failures: [string, unknown, string][] = [
    ["game_not_found", { kind: "game_not_found", message: "Euro Truck Simulator 2 was not found on this PC." }, "Euro Truck Simulator 2 was not found on this PC."],
    ["in_use", { kind: "in_use", message: "quobe-telemetry.so in /games/ets2/bin/linux_x64/plugins is in use. Close Euro Truck Simulator 2 and try again." }, "quobe-telemetry.so in /games/ets2/bin/linux_x64/plugins is in use. Close Euro Truck Simulator 2 and try again."],
    ["no_permission", { kind: "no_permission", message: "Linux did not let Quobe change /games/ets2/bin/linux_x64/plugins. Start Quobe as administrator once and try again." }, "Linux did not let Quobe change /games/ets2/bin/linux_x64/plugins. Start Quobe as administrator once and try again."],
    ["bad_bundle", { kind: "bad_bundle", message: "Quobe's own copy of the plugin is missing or damaged. Install Quobe again." }, "Quobe's own copy of the plugin is missing or damaged. Install Quobe again."],
    ["failed", { kind: "failed", message: "Couldn't install the plugin in /games: the file was written but does not read back the same" }, "Couldn't install the plugin in /games: the file was written but does not read back the same"],
    ["a plain text", "invalid args `game` for command `install_plugin`", "invalid args `game` for command `install_plugin`"],
  ];

  it.each(failures)("shows an install failure (%s) under its game", async (kind, failure, text) => {
    const page = await openGames(games(game("ets2"), notInstalled), { install_plugin: { error: failure } });
    const games_ = section(page);
    await games_.getByRole("button", { name: "Install plugin" }).click();
    const alert = games_.getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe(text);
    expect(await games_.getByRole("button", { name: "Install plugin" }).isEnabled()).toBe(true);
    if (kind === "in_use") await snap(page, "games-install-failed", games_);
    // The next press clears the text before it tries.
    await host(page).answer("install_plugin", { hold: true });
    await games_.getByRole("button", { name: "Install plugin" }).click();
    await alert.waitFor({ state: "detached" });
    await page.close();
  });

  it("shows a failed removal in the old plug-in's box", async () => {
    const message = "The scs-telemetry.so in /games/ets2/bin/linux_x64/plugins is not the one Quobe installed, so Quobe left it alone.";
    const page = await openGames(games(game("ets2", { plugin: "ours", old_plugin: true }), notInstalled), {
      remove_old_plugin: { error: { kind: "not_the_old_plugin", message } },
    });
    const games_ = section(page);
    await games_.getByRole("button", { name: "Remove old plugin" }).click();
    await games_.getByRole("alert").waitFor();
    expect(await games_.getByRole("alert").textContent()).toBe(message);
    await snap(page, "games-remove-failed", games_);
    await page.close();
  });

  it.each([
    ["checking", { hold: true }, "Checking your games"],
    ["steam-missing", { ok: { supported: true, steam_found: false, games: [] } }, "Steam was not found on this PC. Quobe looks for ETS2 and ATS in your Steam libraries. Install the game through Steam, then check again."],
    ["unsupported", { ok: { supported: false, steam_found: false, games: [] } }, "Game telemetry is Linux-only. On this computer Quobe can't read ETS2 or ATS, so there is nothing to install here."],
    ["check-failed", { error: "The blocking task was cancelled." }, "Couldn't check your games: The blocking task was cancelled."],
  ] as const)("shows the games section while %s", async (name, answer, text) => {
    const page = await openMain({ get_games: answer as Answer });
    await goTo(page, "Settings");
    const games_ = section(page);
    if (name === "checking") {
      await games_.locator('[aria-busy="true"]').waitFor();
      expect(await games_.locator('[aria-busy="true"]').getAttribute("aria-label")).toBe(text);
    } else {
      await games_.getByText(text, { exact: true }).waitFor();
    }
    expect(await games_.getByRole("button", { name: "Check again" }).count()).toBe(name === "unsupported" ? 0 : 1);
    await snap(page, `games-${name}`, games_);
    await page.close();
  });

  it("lists a game that is not installed, with its old plug-in still removable", async () => {
    const page = await openGames(games(game("ets2", { plugin: null }), { ...notInstalled, old_plugin: true }));
    const games_ = section(page);
    await games_.getByText("Not found in your Steam libraries.").waitFor();
    expect(await games_.getByText("Not installed").count()).toBe(2);
    expect(await games_.getByRole("button", { name: /plugin|Reinstall/ }).allTextContents()).toEqual(["Remove old plugin"]);
    await page.close();
  });

  it("checks again on request and when the window gains focus; rows give way to a failed check", async () => {
    const page = await openGames(games(game("ets2", { plugin: "ours" }), notInstalled));
    const fake = host(page);
    const games_ = section(page);
    await games_.getByText("Plugin installed").waitFor();
    await fake.answer("get_games", [{ hold: true }, { error: "The blocking task panicked." }, { ok: games(game("ets2", { plugin: "missing" }), notInstalled) }]);
    await games_.getByRole("button", { name: "Check again" }).click();
    await fake.holding("get_games");
    expect(await games_.getByRole("button", { name: "Check again" }).isDisabled()).toBe(true);
    expect(await games_.getByRole("button", { name: "Check again" }).locator("svg").getAttribute("class")).toContain("animate-spin");
    await fake.release("get_games", { error: "The blocking task panicked." });
    await games_.getByText("Couldn't check your games: The blocking task panicked.").waitFor();
    expect(await games_.getByText("Euro Truck Simulator 2").count()).toBe(0);

    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await fake.called("get_games", 3);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await games_.getByText("Plugin missing").waitFor();
    await page.close();
  });

  it("keeps the report of a finished install over a check that started before it ended", async () => {
    const page = await openGames(games(game("ets2"), notInstalled), { install_plugin: { hold: true } });
    const fake = host(page);
    const games_ = section(page);
    await games_.getByRole("button", { name: "Install plugin" }).click();
    await fake.holding("install_plugin");
    await fake.answer("get_games", { hold: true });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await fake.holding("get_games");
    await fake.release("install_plugin", { ok: games(game("ets2", { plugin: "ours" }), notInstalled) });
    await games_.getByText("Plugin installed").waitFor();
    await fake.release("get_games", { ok: games(game("ets2"), notInstalled) });
    await fake.emit("status", { ...linked, queued: 2 });
    await page.locator("aside").getByText("Linked, 2 waiting").waitFor();
    expect(await games_.getByText("Plugin installed").count()).toBe(1);
    await page.close();
  });
});

describe("settings", () => {
  const checkbox = (page: Page, label: string) => page.getByRole("checkbox", { name: label });

  it("reads the settings and saves each switch with its own command", async () => {
    const page = await openMain({
      get_settings: { ok: settings },
      set_start_at_login: { ok: { ...settings, start_at_login: true } },
      set_job_notifications: { ok: { ...settings, job_notifications: false } },
      set_discord_status: { hold: true },
    });
    const fake = host(page);
    await goTo(page, "Settings");
    const startup = checkbox(page, "Start Quobe with Linux");
    await startup.and(page.locator(":enabled")).waitFor();
    // Each section asks for the settings itself.
    expect(await fake.calls("get_settings")).toHaveLength(4);
    expect(await startup.getAttribute("aria-checked")).toBe("false");
    expect(await checkbox(page, "Show a popup when a job reaches Quobe").getAttribute("aria-checked")).toBe("true");
    expect(await startup.evaluate((b) => document.getElementById(b.getAttribute("aria-describedby")!)?.textContent)).toBe(
      "Quobe starts in the tray when you sign in, without opening this window, so a delivery is never missed because it wasn't running.",
    );
    expect(await page.getByRole("heading", { name: "Testing site" }).count()).toBe(0);
    await snap(page, "settings");

    await startup.click();
    await page.waitForFunction(() => document.querySelector('[role="checkbox"]')?.getAttribute("aria-checked") === "true");
    // A click on the label toggles its switch too.
    await page.getByText("Show a popup when a job reaches Quobe", { exact: true }).click();
    await fake.called("set_job_notifications");
    const discord = checkbox(page, "Show what I'm driving on my Discord profile");
    await discord.click();
    await fake.holding("set_discord_status");
    // Saving one switch holds only that one.
    expect(await discord.isDisabled()).toBe(true);
    expect(await startup.isDisabled()).toBe(false);
    expect((await fake.calls()).filter((c) => c.command.startsWith("set_")).map((c) => [c.command, c.args])).toEqual([
      ["set_start_at_login", { enabled: true }],
      ["set_job_notifications", { enabled: false }],
      ["set_discord_status", { enabled: false }],
    ]);
    await fake.release("set_discord_status", { ok: { ...settings, discord_status: false } });
    await page.waitForFunction(() => [...document.querySelectorAll('[role="checkbox"]')].every((b) => !b.hasAttribute("disabled")));
    expect(await discord.getAttribute("aria-checked")).toBe("false");
    await expectClean(page);
    await page.close();
  });

  it("shows a failed save under its switch, which keeps what holds", async () => {
    const page = await openMain({
      set_start_at_login: [{ error: "Couldn't change what starts with Linux: permission denied" }, { hold: true }],
    });
    await goTo(page, "Settings");
    const startup = checkbox(page, "Start Quobe with Linux");
    await startup.and(page.locator(":enabled")).waitFor();
    await startup.click();
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Startup" }) });
    await card.getByRole("alert").waitFor();
    expect(await card.getByRole("alert").textContent()).toBe("Couldn't change what starts with Linux: permission denied");
    expect(await startup.getAttribute("aria-checked")).toBe("false");
    await snap(page, "settings-save-failed", card);
    await startup.click();
    await card.getByRole("alert").waitFor({ state: "detached" });
    await page.close();
  });

  it("keeps a switch disabled for the visit when its settings could not be read", async () => {
    // Startup is the first section to ask.
    const page = await openMain({ get_settings: [{ error: "Couldn't read the settings." }, { ok: settings }] });
    await goTo(page, "Settings");
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Startup" }) });
    await card.getByRole("alert").getByText("Couldn't read the settings.").waitFor();
    await checkbox(page, "Show a popup when a job reaches Quobe").and(page.locator(":enabled")).waitFor();
    expect(await checkbox(page, "Start Quobe with Linux").isDisabled()).toBe(true);
    expect(await checkbox(page, "Start Quobe with Linux").getAttribute("aria-checked")).toBe("false");
    await page.close();
  });

  it("has no Startup section where starting at login is not supported", async () => {
    const page = await openMain({ get_settings: { ok: { ...settings, start_at_login_supported: false } } });
    await goTo(page, "Settings");
    await checkbox(page, "Show a popup when a job reaches Quobe").and(page.locator(":enabled")).waitFor();
    await page.getByRole("heading", { name: "Startup" }).waitFor({ state: "detached" });
    await page.close();
  });

  it.each([
    ["on, with a problem and one job", { on: true, queued: 1, last_sent_at: null, problem: "the testing site answered 503" }, "Testing site: the testing site answered 503. 1 job waits here for up to 3 days."],
    ["on, with a problem and two jobs", { on: true, queued: 2, last_sent_at: null, problem: "timed out" }, "Testing site: timed out. 2 jobs wait here for up to 3 days."],
    ["on and sent", { on: true, queued: 0, last_sent_at: "five minutes ago", problem: null }, "Testing site: last sent 5 min ago."],
    ["on, nothing sent", { on: true, queued: 0, last_sent_at: null, problem: null }, "Testing site: nothing sent yet."],
    ["off", { on: false, queued: 0, last_sent_at: null, problem: null }, "Off: nothing goes to the testing site."],
  ])("shows the testing site %s", async (_name, shown, line) => {
    const testing = { ...shown, last_sent_at: shown.last_sent_at && new Date(Date.now() - 300_000).toISOString() };
    const page = await openMain({ get_status: { ok: { ...linked, testing } }, set_testing_copy: { ok: settings } });
    await goTo(page, "Settings");
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Testing site" }) });
    const live = card.locator('[aria-live="polite"]');
    await live.waitFor();
    expect(await live.textContent()).toBe(line);
    if (testing.problem && testing.queued === 1) await snap(page, "settings-testing", card);
    const box = checkbox(page, "Also send to the testing site");
    expect(await box.getAttribute("aria-checked")).toBe(String(testing.on));
    // The switch follows the status, not the command's answer.
    await box.and(page.locator(":enabled")).click();
    await host(page).called("set_testing_copy");
    expect((await host(page).calls("set_testing_copy"))[0].args).toEqual({ enabled: !testing.on });
    await page.waitForFunction(() => ![...document.querySelectorAll('[role="checkbox"]')].some((b) => b.hasAttribute("disabled")));
    expect(await box.getAttribute("aria-checked")).toBe(String(testing.on));
    await host(page).emit("status", { ...linked, testing: { ...testing, on: !testing.on } });
    await page.waitForFunction(
      (on) => [...document.querySelectorAll('[role="checkbox"]')].at(-1)?.getAttribute("aria-checked") === String(on),
      !testing.on,
    );
    await page.close();
  });

  it("unlinks at the first click, disabled while the command runs", async () => {
    const page = await openMain({ unlink: { hold: true } });
    const fake = host(page);
    await goTo(page, "Settings");
    const account = page.locator("section", { has: page.getByRole("heading", { name: "Account" }) });
    expect((await account.innerText()).replace(/\s+/g, " ")).toContain(
      "Logging jobs for marta_k. Unlinking stops uploads from this PC; jobs already sent stay on your profile.",
    );
    const unlink = page.getByRole("button", { name: "Unlink this tracker" });
    await unlink.click();
    await fake.holding("unlink");
    expect(await unlink.isDisabled()).toBe(true);
    await fake.release("unlink", { ok: null });
    await fake.emit("status", unlinked);
    await page.getByText("Link this tracker to your account").waitFor();
    expect(await page.getByRole("heading", { name: "Account", exact: true }).count()).toBe(0);
    await page.close();
  });

  it("opens the log folder, and shows why it could not until the next click", async () => {
    const page = await openMain({ open_log_folder: [{ error: "Couldn't open /home/marta/.local/share/app.quobe.tracker: no file manager" }, { hold: true }] });
    await goTo(page, "Settings");
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Log" }) });
    await card.getByRole("button", { name: "Open log folder" }).click();
    await card.getByRole("alert").waitFor();
    expect(await card.getByRole("alert").textContent()).toBe(
      "Couldn't open /home/marta/.local/share/app.quobe.tracker: no file manager",
    );
    await snap(page, "settings-log-failed", card);
    await card.getByRole("button", { name: "Open log folder" }).click();
    await card.getByRole("alert").waitFor({ state: "detached" });
    await page.close();
  });
});

describe("the Updates card", () => {
  const card = (page: Page) => page.locator("section", { has: page.getByRole("heading", { name: "Updates" }) });

  it.each([
    ["idle", { state: "idle" }, "You have Quobe 0.7.1. Quobe looks for new versions by itself and asks before installing one.", "Check for updates", true],
    ["checking", { state: "checking" }, "You have Quobe 0.7.1. Looking for a new version…", "Checking…", false],
    ["up_to_date", { state: "up_to_date" }, "You have Quobe 0.7.1. That's the newest version.", "Check for updates", true],
    ["available", { state: "available", version: "0.8.0", notes: "Faster start.\nThe map follows your truck." }, "You have Quobe 0.7.1. Version 0.8.0 is ready to install.", "Install and restart", true],
    ["downloading", { state: "downloading", downloaded: 1_500_000, total: 12_000_000 }, "You have Quobe 0.7.1. Downloading 1.5 of 12.0 MB…", "Check for updates", false],
    ["installing", { state: "installing" }, "You have Quobe 0.7.1. Installing. Quobe restarts in a moment.", "Check for updates", false],
    ["failed", { state: "failed", message: "Couldn't check for updates: no route to host" }, "You have Quobe 0.7.1. The last attempt didn't work.", "Check for updates", true],
  ] as const)("%s", async (name, info, line, button, enabled) => {
    const page = await openMain({ get_update: { ok: update(info) } });
    await goTo(page, "Settings");
    const updates = card(page);
    await updates.getByText(line).waitFor();
    expect(await updates.getByRole("button", { name: button }).isEnabled()).toBe(enabled);
    if (name === "available") {
      expect(await updates.getByRole("heading", { name: "What's new in 0.8.0" }).count()).toBe(1);
      expect(await updates.getByText("Faster start.").innerText()).toBe("Faster start.\nThe map follows your truck.");
    }
    if (name === "failed") expect(await updates.getByRole("alert").textContent()).toBe("Couldn't check for updates: no route to host");
    if (name === "available" || name === "failed" || name === "downloading") await snap(page, `settings-update-${name}`, updates);
    await page.close();
  });

  it("checks on request, and waits for the delivery to end before it installs", async () => {
    const page = await openMain({ get_update: { ok: update({ state: "up_to_date" }) }, check_update: { hold: true } });
    const fake = host(page);
    await goTo(page, "Settings");
    const updates = card(page);
    await updates.getByRole("button", { name: "Check for updates" }).click();
    await fake.holding("check_update");
    await fake.emit("update", update({ state: "checking" }));
    await updates.getByRole("button", { name: "Checking…" }).waitFor();
    const available = update({ state: "available", version: "0.8.0", notes: null });
    await fake.emit("update", available);
    await fake.release("check_update", { ok: available });
    await fake.emit("status", driving);
    await updates.getByText("Installing restarts Quobe, so it waits until you finish the delivery you're on.").waitFor();
    expect(await updates.getByRole("button", { name: "Install and restart" }).isDisabled()).toBe(true);
    expect(await updates.getByRole("heading").allTextContents()).toEqual(["Updates"]);
    await snap(page, "settings-update-waiting", updates);
    await fake.emit("status", linked);
    await updates.getByRole("button", { name: "Install and restart" }).and(page.locator(":enabled")).waitFor();
    await page.close();
  });

  it("shows a failed command in place of the state's message", async () => {
    const page = await openMain({
      get_update: { ok: update({ state: "failed", message: "Couldn't check for updates: no route to host" }) },
      check_update: { error: "The update service is not set up." },
    });
    await goTo(page, "Settings");
    const updates = card(page);
    await updates.getByRole("alert").getByText("no route to host", { exact: false }).waitFor();
    await updates.getByRole("button", { name: "Check for updates" }).click();
    await updates.getByText("The update service is not set up.").waitFor();
    expect(await updates.getByRole("alert").count()).toBe(1);
    await page.close();
  });
});

describe("keyboard", () => {
  it("reaches every control of the sidebar with a visible focus ring and switches pages", async () => {
    const page = await openMain();
    await page.locator("aside").getByText("Marta Kowalska").waitFor();
    const reached: string[] = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => (document.activeElement as HTMLElement).innerText.split("\n")[0]));
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle);
      expect(ring).toBe("solid");
    }
    expect(reached).toEqual([
      "Live job",
      "History",
      "Settings",
      "Dashboard",
      "Nordlicht Logistics",
      "Live map",
      "Leaderboards",
      "Marta Kowalska",
    ]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await snap(page, "keyboard-focus");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    expect(await page.getByRole("button", { name: "Settings" }).getAttribute("aria-current")).toBe("page");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    // On the page itself, into the account card's link.
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).innerText)).toBe("Linked trackers on your dashboard");
    await page.close();
  });
});

describe("requests", () => {
  it("ask nothing of the network beyond the page's own files", async () => {
    const page = await openMain();
    for (const name of ["History", "Settings", "Live job"] as const) {
      await goTo(page, name);
      await page.waitForLoadState("networkidle");
    }
    await host(page).emit("update", update({ state: "available", version: "0.8.0", notes: null }));
    await page.waitForLoadState("networkidle");
    const own = new RegExp(`^${harness.pages.origin}/(index\\.html|assets/[\\w.-]+\\.(js|css|woff2))$`);
    expect(page.requests.filter((url) => !own.test(url))).toEqual([]);
    await page.close();
  });
});
