// The History page in Debian's Chromium against the fake tracker, with a screenshot of each state.
import { describe, expect, it } from "vitest";
import type { RecentJob } from "../../src/lib/types";
import { linked, longHistory, summary, unlinked } from "./fixtures";
import { host, snap } from "./harness";
import { invalidButtons, looseRoutes, sidewaysScrolling } from "./layout";
import { expectClean, goTo, mainWindow } from "./main-window";

const { openMain } = mainWindow();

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
    expect(await page.evaluate(looseRoutes)).toEqual([]);
    await snap(page, "history");
    expect(await page.evaluate(invalidButtons)).toEqual([]);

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

  it("shows only the figures and days it can read, with the cities in view at the smallest size", async () => {
    // As the web service has sent them: figures of 1e308 and below zero, and finishing times
    // that Date takes for another day (seconds for milliseconds, "0" for the year 2000).
    const jobs: [Partial<RecentJob>, string][] = [
      [{ drivenKm: 1e308, income: -1e308, finishedAt: 1_709_251_200 as unknown as string }, "Rotterdam Hamburg ETS2 Steel coils Delivered"],
      [{ drivenKm: -5, income: 1e308, passengers: 1e308, finishedAt: "0", flag: null }, "Kraków Brno ETS2 Coach route · TruckersMP In review"],
      [{ drivenKm: 99_999_999, income: -99_999_999, finishedAt: "1709251200" }, "Phoenix Las Vegas ATS By car · Pickup truck 99 999 999 km $ -99 999 999 Cancelled"],
      [{ drivenKm: 212.4, finishedAt: "2024-02-30T10:00:00Z" }, "Sacramento Reno ATS Coach route 212 km $ 2 950 Rejected"],
    ];
    const recent = jobs.map(([change], i) => ({ ...summary.recent![i], ...change }));
    const page = await openMain({ get_summary: { ok: { ...summary, recent } } });
    await page.setViewportSize({ width: 900, height: 600 });
    await goTo(page, "History");
    const list = page.locator("main ul");
    await list.getByText("Rotterdam").waitFor();
    const rows = await list.locator(":scope > li").evaluateAll((items) => items.map((li) => (li as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
    expect(rows).toEqual(jobs.map(([, row]) => row));
    // Each city shown whole beside the figures.
    const cities = await list.getByRole("img", { name: "to" }).evaluateAll((arrows) =>
      arrows.flatMap((arrow) => [arrow.previousElementSibling!, arrow.nextElementSibling!].map((city) => city.scrollWidth - city.clientWidth)),
    );
    expect(cities).toEqual(cities.map(() => 0));
    expect(await page.evaluate(sidewaysScrolling)).toEqual([]);
    await snap(page, "history-off-contract-figures");
    await expectClean(page);
    await page.close();
  });

  it("draws a history of 10 000 jobs a part at a time, and on a refresh changes only the row whose job changed", async () => {
    const page = await openMain({ get_summary: [{ ok: longHistory(10_000) }, { ok: longHistory(10_000, [3]) }] });
    await goTo(page, "History");
    const list = page.locator("main ul");
    await list.getByText("Rotterdam").first().waitFor();
    const drawn = () => list.locator(":scope > li").count();
    const first = await drawn();
    expect(first).toBeGreaterThan(10);
    expect(first).toBeLessThan(200);
    // Scrolled to the end of what is drawn, more is drawn.
    await page.evaluate(() => document.querySelector("main")!.scrollTo(0, 1e9));
    await expect.poll(drawn).toBeGreaterThan(first);
    await page.evaluate(() => document.querySelector("main")!.scrollTo(0, 0));

    // Which rows the refresh touches: their places in the list (-1 for the list itself).
    await page.evaluate(() => {
      const ul = document.querySelector("main ul")!;
      const touched = new Set<number>();
      (window as unknown as { __touched: Set<number> }).__touched = touched;
      new MutationObserver((records) => {
        for (const record of records) {
          const node = record.target instanceof Element ? record.target : record.target.parentElement!;
          const row = node.closest("main ul > li");
          touched.add(row ? [...ul.children].indexOf(row) : -1);
        }
      }).observe(ul, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.getByRole("button", { name: "Refresh" }).click();
    await list.getByText("$ 99 999").waitFor();
    await page.getByRole("button", { name: "Refresh" }).and(page.locator(":enabled")).waitFor();
    expect(await page.evaluate(() => [...(window as unknown as { __touched: Set<number> }).__touched])).toEqual([3]);
    await snap(page, "history-long");
    await expectClean(page);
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
