// The tray panel in Debian's Chromium against the fake tracker: the status chip, the job, the last
// job box, the buttons, hiding, reading anew when shown again, the heights asked of the window,
// and texts of any length in a window that grows no taller than 640 px. Each state's picture is
// taken at the window's own size, with its transparent surroundings.
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import type { LiveInfo, Status, Summary } from "../../src/lib/types";
import { driving, linked, longStatus, summary, unbroken, unlinked } from "./fixtures";
import { fileHarness, host, openPage, snap } from "./harness";
import { expectClean } from "./main-window";

const WIDTH = 352;

const harness = fileHarness();

async function openTray(answers: Record<string, Answer | Answer[]> = {}, drawn = true) {
  return openPage(harness(), "tray.html", {
    width: WIDTH,
    height: 640,
    drawn,
    host: {
      answers: {
        get_status: { ok: linked },
        get_summary: { ok: summary },
        tray_panel_fit: { ok: null },
        tray_panel_hide: { ok: null },
        tray_panel_open_app: { ok: null },
        open_site: { ok: null },
        ...answers,
      },
    },
  });
}

const live = (change: Partial<LiveInfo> = {}): LiveInfo => ({
  speed_kmh: 72.4,
  driven_km: 241,
  fuel_used_l: 80.2,
  cargo_damage: 0.01,
  paused: false,
  multiplayer: false,
  x: -31_240,
  z: 12_880,
  ...change,
});

const withJob = (change: Partial<NonNullable<Status["current_job"]>>): Status => ({
  ...driving,
  current_job: { ...driving.current_job!, ...change },
});

const card = (page: Page) => page.locator(".quobe-popup");
/** The card's blocks: the header, the middle (the job, and the last job box), the buttons. */
const middle = (page: Page) => card(page).locator(":scope > :nth-child(2)");
const jobBlock = (page: Page) => middle(page).locator(":scope > :nth-child(1)");
const lastJobBox = (page: Page) => middle(page).locator(":scope > :nth-child(2)");
const buttonRow = (page: Page) => card(page).locator(":scope > :nth-child(3)");
const fits = async (page: Page) => (await host(page).calls("tray_panel_fit")).map((c) => c.args.height as number);
const cardHeight = (page: Page) => card(page).evaluate((e) => (e as HTMLElement).offsetHeight);

/** Sends a status and waits until the card shows `text`. */
async function show(page: Page, status: Status, text: string) {
  await host(page).emit("status", status);
  await card(page).getByText(text, { exact: true }).first().waitFor();
}

/** A picture of the window as the tracker sizes it; the last height asked for is the card's. */
async function shoot(page: Page, name: string) {
  await expect.poll(async () => (await fits(page)).at(-1)).toBe((await cardHeight(page)) + 32);
  await page.setViewportSize({ width: WIDTH, height: (await fits(page)).at(-1)! });
  await snap(page, name, undefined, { transparent: true });
  await page.setViewportSize({ width: WIDTH, height: 640 });
}

describe("what the card shows", () => {
  let page: Awaited<ReturnType<typeof openTray>>;

  beforeAll(async () => {
    page = await openTray();
    await host(page).listens("status");
  });

  afterAll(async () => {
    await expectClean(page);
    await page.close();
  });

  it.each<[string, Status, string, string]>([
    ["not linked", { ...unlinked, game: "ets2", current_job: driving.current_job, live: live() }, "Not linked", "rgba(255, 255, 255, 0.4)"],
    ["unreachable while tracking", { ...driving, live: live(), unreachable: true }, "Can't reach Quobe", "rgb(245, 165, 36)"],
    ["tracking", { ...driving, live: live() }, "Tracking", "rgb(95, 211, 148)"],
    ["tracking a job kept from before the game", { ...driving, game: null, live: null }, "Tracking", "rgb(95, 211, 148)"],
    ["paused on a job", { ...driving, live: live({ paused: true }) }, "Paused", "rgba(255, 255, 255, 0.4)"],
    ["paused without a job", { ...linked, game: "ats", live: live({ paused: true, driven_km: null }) }, "Paused", "rgba(255, 255, 255, 0.4)"],
    ["linked", linked, "Linked", "rgb(95, 211, 148)"],
  ])("chip: %s", async (name, status, text, dot) => {
    await show(page, status, text);
    const chip = card(page).getByText(text, { exact: true });
    expect(await chip.locator("[aria-hidden=true]").evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(dot);
    await shoot(page, `tray-chip-${name.replaceAll(" ", "-")}`);
  });

  it.each<[string, Status, { route?: string; badge: string | null; text?: string; bar?: number; distance?: string; speed?: string }]>([
    ["a job under way", { ...driving, live: live() }, { route: "RotterdamHamburg", badge: "ETS2", bar: 50, distance: "241 km of 482 km", speed: "72 km/h" }],
    ["past its planned distance", { ...withJob({ planned_distance_km: 500 }), live: live({ driven_km: 620, speed_kmh: 1234.5 }) }, { route: "RotterdamHamburg", badge: "ETS2", bar: 100, distance: "620 km of 500 km", speed: "1 235 km/h" }],
    ["without a planned distance", { ...withJob({ planned_distance_km: null }), live: live() }, { route: "RotterdamHamburg", badge: "ETS2" }],
    ["with a planned distance of 0", { ...withJob({ planned_distance_km: 0 }), live: live() }, { route: "RotterdamHamburg", badge: "ETS2" }],
    ["without a speed", { ...driving, live: live({ speed_kmh: null, driven_km: 0.4 }) }, { route: "RotterdamHamburg", badge: "ETS2", bar: 0, distance: "0 km of 482 km" }],
    ["with long city names", { ...withJob({ source_city: "Sankt-Peterburg", destination_city: "Kristiansand" }), live: live({ driven_km: 1640.2 }) }, { route: "Sankt-PeterburgKristiansand", badge: "ETS2", bar: 100, distance: "1 640 km of 482 km", speed: "72 km/h" }],
    ["in ATS with no job", { ...linked, game: "ats", live: live({ driven_km: null }) }, { badge: "ATS", text: "In the game, no job yet." }],
    ["with no game", linked, { badge: null, text: "Waiting for ETS2 or ATS." }],
    // A game's float at its largest, and a float's error below zero.
    ["with figures past any truck", { ...withJob({ planned_distance_km: 3.4e38 }), live: live({ driven_km: 3.4e38, speed_kmh: 3.4e38 }) }, { route: "RotterdamHamburg", badge: "ETS2" }],
    ["with a speed past any truck", { ...driving, live: live({ speed_kmh: 3.4e38 }) }, { route: "RotterdamHamburg", badge: "ETS2", bar: 50, distance: "241 km of 482 km", speed: "–" }],
    ["driven past any road", { ...driving, live: live({ driven_km: 3.4e38 }) }, { route: "RotterdamHamburg", badge: "ETS2" }],
    ["driven a hair below nothing", { ...driving, live: live({ driven_km: -0.2 }) }, { route: "RotterdamHamburg", badge: "ETS2", bar: 0, distance: "0 km of 482 km", speed: "72 km/h" }],
  ])("job: %s", async (name, status, want) => {
    await host(page).emit("status", status);
    const block = jobBlock(page);
    await expect.poll(() => block.textContent()).toContain(want.route ?? want.text);
    expect(await card(page).getByText(/^(ETS2|ATS)$/).allTextContents()).toEqual(want.badge ? [want.badge] : []);
    const bar = block.getByRole("progressbar", { name: "Distance driven" });
    if (want.bar === undefined) {
      expect(await bar.count()).toBe(0);
      expect(await block.textContent()).not.toMatch(/ km of |km\/h/);
    } else {
      expect(await bar.getAttribute("aria-valuenow")).toBe(String(want.bar));
      const fill = await bar.evaluate((e) => (e.firstElementChild as HTMLElement).offsetWidth / (e as HTMLElement).offsetWidth);
      expect(fill).toBeCloseTo(want.bar / 100, 2);
      const line = block.locator("p").nth(1);
      expect(await line.locator("span").allTextContents()).toEqual([want.distance, ...(want.speed ? [want.speed] : [])]);
    }
    if (want.route) expect(await block.getByRole("img", { name: "to" }).count()).toBe(1);
    await shoot(page, `tray-job-${name.replaceAll(" ", "-")}`);
  });

  it.each<[string, string | null, Summary | null, string[]]>([
    ["none yet and no summary", null, null, ["Last job sent", "None from this PC yet."]],
    ["accepted, one delivery this month", "Berlin to Praha: saved as verified", { ...summary, month: { km: 1234, jobs: 1 } }, ["Last job sent", "Berlin to Praha: saved as verified", "This month: 1 234 km · 1 delivery"]],
    ["held for review", "Wien to Linz: saved, waiting for review", { ...summary, month: { km: 3412.4, jobs: 3 } }, ["Last job sent", "Wien to Linz: saved, waiting for review", "This month: 3 412 km · 3 deliveries"]],
    ["flagged with reasons, a new month", "Reno to Elko: saved, flagged for review (Too fast, Teleported between two points of the route)", { ...summary, month: { km: 0, jobs: 0 } }, ["Last job sent", "Reno to Elko: saved, flagged for review (Too fast, Teleported between two points of the route)", "This month: 0 km · 0 deliveries"]],
    ["a month at the largest figures", null, { ...summary, month: { km: 99_999_999, jobs: 99_999_999 } }, ["Last job sent", "None from this PC yet.", "This month: 99 999 999 km · 99999999 deliveries"]],
    // As the web service has sent them: no month line rather than "1e+308 deliveries".
    ["a month past any driver", null, { ...summary, month: { km: 1e308, jobs: 1e308 } }, ["Last job sent", "None from this PC yet."]],
    ["a month of jobs below nothing", null, { ...summary, month: { km: 120, jobs: -3 } }, ["Last job sent", "None from this PC yet."]],
  ])("last job: %s", async (name, lastResult, monthly, lines) => {
    // The summary is read again only when the panel is shown again.
    const fake = host(page);
    await fake.answer("get_status", { ok: { ...driving, live: live(), last_result: lastResult } });
    await fake.answer("get_summary", { ok: monthly });
    await fake.wake("quobe-shown");
    const box = lastJobBox(page);
    await expect.poll(() => box.locator("p").allTextContents()).toEqual(lines);
    expect(await card(page).getByRole("button", { name: "Your profile" }).count()).toBe(monthly ? 1 : 0);
    await shoot(page, `tray-last-job-${name.replaceAll(" ", "-").replaceAll(",", "")}`);
  });
});

describe("the window", () => {
  it("draws nothing and asks no size before the first status, then fits the card at every change", async () => {
    const page = await openTray({ get_status: { hold: true } }, false);
    const fake = host(page);
    await fake.holding("get_status");
    await fake.listens("status");
    expect(await page.evaluate(() => document.getElementById("root")!.childElementCount)).toBe(0);
    expect(await fits(page)).toEqual([]);
    expect(await fake.journal()).toEqual(expect.arrayContaining(["invoke get_status", "invoke get_summary", "listen status"]));

    await fake.release("get_status", { ok: linked });
    await card(page).waitFor();
    // The popup's card, without its entrance: the panel opens where it is at once.
    expect(await card(page).evaluate((e) => getComputedStyle(e).animationName)).toBe("none");
    await expect.poll(async () => (await fits(page)).at(-1)).toBe((await cardHeight(page)) + 32);
    const small = (await fits(page)).at(-1)!;
    const sent = (await fits(page)).length;

    // A job with its progress makes the card taller: the window follows, once.
    await show(page, { ...driving, live: live() }, "Tracking");
    await expect.poll(async () => (await fits(page)).length).toBe(sent + 1);
    const tall = (await cardHeight(page)) + 32;
    expect(tall).toBeGreaterThan(small);
    expect((await fits(page)).at(-1)).toBe(tall);

    // A status that changes nothing of the card's size asks nothing.
    await show(page, { ...driving, live: live({ driven_km: 300, speed_kmh: 81 }) }, "300 km of 482 km");
    expect((await fits(page)).length).toBe(sent + 1);

    await show(page, linked, "Waiting for ETS2 or ATS.");
    await expect.poll(async () => (await fits(page)).at(-1)).toBe(small);
    await page.close();
  });

  it("hides on Escape and when it loses the focus, and not for other keys", async () => {
    const page = await openTray();
    const fake = host(page);
    await page.keyboard.press("a");
    await page.keyboard.press("Enter");
    expect(await fake.calls("tray_panel_hide")).toEqual([]);
    await page.keyboard.press("Escape");
    await fake.called("tray_panel_hide", 1);
    await page.evaluate(() => void window.dispatchEvent(new Event("blur")));
    await fake.called("tray_panel_hide", 2);
    await page.close();
  });

  it("opens Quobe and the site's pages, hiding the panel after each link", async () => {
    const page = await openTray({ get_summary: { ok: { ...summary, driver: { ...summary.driver, id: "42/../admin" } } } });
    const fake = host(page);
    const actions = buttonRow(page).getByRole("button");
    await card(page).getByRole("button", { name: "Your profile" }).waitFor();
    expect(await actions.evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label") ?? b.textContent))).toEqual([
      "Open Quobe",
      "Live map",
      "Your profile",
      "Dashboard",
    ]);
    for (const name of ["Live map", "Your profile", "Dashboard"]) {
      expect(await actions.getByText(name).count()).toBe(0);
      expect(await card(page).getByRole("button", { name }).getAttribute("title")).toBe(name);
      await card(page).getByRole("button", { name }).click();
    }
    await fake.called("tray_panel_hide", 3);
    await card(page).getByRole("button", { name: "Open Quobe" }).click();
    await fake.called("tray_panel_open_app");
    const journal = (await fake.journal()).filter((line) => /open_site|tray_panel_(hide|open_app)/.test(line));
    expect(journal).toEqual([
      "invoke open_site",
      "invoke tray_panel_hide",
      "invoke open_site",
      "invoke tray_panel_hide",
      "invoke open_site",
      "invoke tray_panel_hide",
      "invoke tray_panel_open_app",
    ]);
    expect((await fake.calls("open_site")).map((c) => c.args.path)).toEqual([
      "/map?follow=me",
      "/driver/42%2F..%2Fadmin",
      "/dashboard",
    ]);
    await page.close();
  });
});

describe("shown again", () => {
  it("reads the status and the summary anew, and keeps what it had when a reading fails", async () => {
    const page = await openTray({
      get_status: [{ ok: linked }, { ok: { ...driving, live: live(), last_result: "Berlin to Praha: saved as verified" } }, { error: "The tracker did not answer." }],
      get_summary: [{ ok: null }, { ok: summary }, { error: "Couldn't reach Quobe." }],
    });
    const fake = host(page);
    await card(page).getByText("None from this PC yet.").waitFor();
    await fake.called("get_summary");
    expect(await card(page).getByText(/^This month/).count()).toBe(0);

    await fake.wake("quobe-shown");
    await card(page).getByText("Berlin to Praha: saved as verified").waitFor();
    await card(page).getByText("This month: 3 412 km · 9 deliveries").waitFor();

    await fake.wake("quobe-shown");
    await fake.called("get_status", 3);
    await fake.called("get_summary", 3);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
    expect(await card(page).getByText("Berlin to Praha: saved as verified").count()).toBe(1);
    expect(await card(page).getByText("This month: 3 412 km · 9 deliveries").count()).toBe(1);
    expect(await card(page).getByText("Tracking").count()).toBe(1);
    await expectClean(page);
    await page.close();
  });

  it("keeps the later of two readings whose answers cross", async () => {
    const page = await openTray({
      // The tracker numbers each copy it hands out: the later reading's is higher.
      get_status: [
        { ok: linked },
        { ok: { ...linked, last_result: "From the first reading", sequence: linked.sequence + 1 }, delayMs: 300 },
        { ok: { ...linked, last_result: "From the second reading", sequence: linked.sequence + 2 } },
      ],
      get_summary: [
        { ok: summary },
        { ok: { ...summary, month: { km: 1, jobs: 1 } }, delayMs: 300 },
        { ok: { ...summary, month: { km: 2, jobs: 2 } } },
      ],
    });
    const fake = host(page);
    await card(page).getByText("None from this PC yet.").waitFor();
    await fake.wake("quobe-shown");
    await fake.wake("quobe-shown");
    await card(page).getByText("From the second reading").waitFor();
    await card(page).getByText("This month: 2 km · 2 deliveries").waitFor();
    // The first reading's answers come later and are older: they change nothing.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 400)));
    expect(await card(page).getByText("From the second reading").count()).toBe(1);
    expect(await card(page).getByText("This month: 2 km · 2 deliveries").count()).toBe(1);
    await page.close();
  });
});

describe("texts of any length", () => {
  // The web service writes the verdict: a status, or a list of every reason it flagged the job for.
  const reasons = Array.from({ length: 80 }, (_, i) => `Teleported between points ${i + 1} and ${i + 2} of the route`).join(", ");
  const verdicts: [string, string][] = [
    ["a list of flag reasons", `Reno to Elko: saved, flagged for review (${reasons})`],
    ["one word of thousands of letters", unbroken("Flagged", 4000)],
    ["thousands of short words", "ok ".repeat(2000).trim()],
    ["hundreds of lines", "Too fast\n".repeat(400)],
  ];
  const statuses: [string, (verdict: string) => Status][] = [
    ["with a job", (verdict) => ({ ...driving, live: live(), last_result: verdict })],
    ["with every other text at its longest too", (verdict) => ({ ...longStatus, last_result: verdict })],
  ];
  // The window as the tracker makes it: a card floating in its transparent margin, or filling the
  // window where the desktop cannot show through it.
  const looks: [string, boolean][] = [
    ["floating", false],
    ["filling its window", true],
  ];
  const cases = verdicts.flatMap(([verdict, text]) =>
    statuses.flatMap(([state, status]) =>
      looks.map(([look, opaque]) => [`${verdict}, ${state}, ${look}`, { text, status: status(text), opaque }] as const),
    ),
  );
  const BUTTONS = ["Open Quobe", "Live map", "Your profile", "Dashboard"];

  it.each(cases)("keeps the buttons in the panel: %s", async (label, { text, status, opaque }) => {
    const page = await openTray({ get_status: { ok: status } });
    const fake = host(page);
    await page.evaluate((opaque) => {
      (window as unknown as Record<string, unknown>).quobeOpaqueWindow = opaque;
      window.dispatchEvent(new Event("quobe-opaque-window"));
    }, opaque);
    await card(page).getByRole("button", { name: "Your profile" }).waitFor();
    await expect.poll(async () => (await fits(page)).at(-1)).toBe((await cardHeight(page)) + (opaque ? 0 : 32));

    // The tracker makes the window as tall as asked, from 120 to 640 px.
    const height = Math.min(Math.max((await fits(page)).at(-1)!, 120), 640);
    await page.setViewportSize({ width: WIDTH, height });
    const inPanel = (locator: Locator) =>
      locator.evaluate((element, [width, height]) => {
        const box = element.getBoundingClientRect();
        const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
        // Wholly in the window, and what the pointer finds there without scrolling anything.
        const hit = document.elementFromPoint(x, y);
        return { inside: box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height, hit: hit !== null && element.contains(hit), x, y };
      }, [WIDTH, height] as const);
    const button = (name: string) => card(page).getByRole("button", { name, exact: true });
    const expectButtons = async (when: string) => {
      for (const name of BUTTONS) expect(await inPanel(button(name)), `${name}, ${when}`).toMatchObject({ inside: true, hit: true });
    };
    await expectButtons("as shown");
    expect(await page.evaluate(() => document.scrollingElement!.scrollTop)).toBe(0);
    await snap(page, `tray-long-${label.replaceAll(/[ ,]+/g, "-")}`, undefined, { transparent: true });

    // The middle scrolls under the wheel to the verdict's end and the month's line, and the header
    // and the buttons stay.
    expect(await middle(page).evaluate((e) => e.scrollHeight > e.clientHeight)).toBe(true);
    await middle(page).hover();
    await page.mouse.wheel(0, 100_000);
    const monthLine = lastJobBox(page).getByText(/^This month: /);
    await expect.poll(async () => (await inPanel(monthLine)).inside).toBe(true);
    expect(await lastJobBox(page).locator("p").nth(1).textContent()).toBe(text);
    await expectButtons("scrolled to the end");
    expect(await inPanel(card(page).getByText("Quobe", { exact: true }))).toMatchObject({ inside: true, hit: true });
    await snap(page, `tray-long-${label.replaceAll(/[ ,]+/g, "-")}-scrolled`, undefined, { transparent: true });

    const open = await inPanel(button("Open Quobe"));
    await page.mouse.click(open.x, open.y);
    await fake.called("tray_panel_open_app");
    await expectClean(page);
    await page.close();
  });

  it("scrolls the middle from the keyboard, and starts at the job when shown again", async () => {
    const text = `Reno to Elko: saved, flagged for review (${reasons})`;
    const page = await openTray({ get_status: { ok: { ...driving, live: live(), last_result: text } } });
    await card(page).getByRole("button", { name: "Your profile" }).waitFor();
    await page.setViewportSize({ width: WIDTH, height: 640 });
    const monthLine = lastJobBox(page).getByText(/^This month: /);
    const seen = (locator: Locator) =>
      locator.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const frame = element.closest("[role=region]")!.getBoundingClientRect();
        return box.top >= frame.top && box.bottom <= frame.bottom;
      });

    // The first stop of the Tab key is the part that scrolls; End takes it to the month's line.
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(
      "The job and the last job sent",
    );
    await page.keyboard.press("End");
    await expect.poll(() => seen(monthLine)).toBe(true);
    expect(await seen(jobBlock(page))).toBe(false);

    await page.evaluate(() => window.dispatchEvent(new Event("quobe-shown")));
    await expect.poll(() => seen(jobBlock(page))).toBe(true);
    await expectClean(page);
    await page.close();
  });
});
