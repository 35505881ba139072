// The job popup in Debian's Chromium against the fake tracker, with a clock that moves only when
// the test moves it: the three kinds of notice, the countdown with and without the pointer on the
// card, newer notices, the dismissal and the close, and the heights asked of the window. Each
// state's picture is taken at the window's own size, with its transparent surroundings.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import type { PopupNotice } from "../../src/lib/types";
import { cancelled, delivered, flagged } from "./fixtures";
import { fileHarness, host, openPage, snap } from "./harness";
import { invalidButtons } from "./layout";
import { expectClean } from "./main-window";

const WIDTH = 392;

const harness = fileHarness();

async function openPopup(notice: PopupNotice | null, answers: Record<string, Answer | Answer[]> = {}) {
  return openPage(harness(), "popup.html", {
    width: WIDTH,
    height: 600,
    clock: true,
    drawn: notice !== null,
    waitFor: notice?.to,
    host: {
      answers: {
        popup_notice: { ok: notice },
        popup_fit: { ok: null },
        popup_close: { ok: null },
        open_site: { ok: null },
        ...answers,
      },
    },
  });
}

const card = (page: Page) => page.getByRole("status");
const leaving = (page: Page) => card(page).evaluate((e) => e.classList.contains("is-leaving"));
const run = (page: Page, ms: number) => page.clock.runFor(ms);
const fits = async (page: Page) => (await host(page).calls("popup_fit")).map((c) => c.args.height as number);
const closes = async (page: Page) => (await host(page).calls("popup_close")).length;

/** The tracker holds a newer notice and wakes the page; resolves once the card shows it. */
async function notify(page: Page, notice: PopupNotice) {
  const fake = host(page);
  const reads = (await fake.calls("popup_notice")).length;
  await fake.answer("popup_notice", { ok: notice });
  await fake.wake("quobe-notice");
  await fake.called("popup_notice", reads + 1);
  await card(page).getByText(notice.to).waitFor();
}

/** Rests the pointer on the card's middle. */
async function pointAtCard(page: Page) {
  const box = (await card(page).boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

/** Takes the pointer off the card, into the window's transparent margin. */
const pointAway = (page: Page) => page.mouse.move(2, 2);

/** Marks the card and its countdown bar, to tell later whether they were drawn anew. */
const mark = (page: Page) =>
  card(page).evaluate((e) => {
    (e as unknown as { mark: true }).mark = true;
    (e.querySelector(".quobe-popup-timer") as unknown as { mark: true }).mark = true;
  });
const marked = (page: Page) =>
  card(page).evaluate((e) => ({
    card: (e as unknown as { mark?: true }).mark === true,
    bar: (e.querySelector(".quobe-popup-timer") as unknown as { mark?: true }).mark === true,
  }));

/** Expects the card to stay `ms` more, then to slide out, and the window to be closed 200 ms later. */
async function expectShownFor(page: Page, ms: number) {
  await run(page, ms - 1);
  expect(await leaving(page)).toBe(false);
  await run(page, 1);
  await expect.poll(() => leaving(page)).toBe(true);
  await run(page, 199);
  expect(await closes(page)).toBe(0);
  await run(page, 1);
  expect(await closes(page)).toBe(1);
}

/** A picture of the window as the tracker sizes it, with the countdown bar `elapsed` ms along. */
async function shoot(page: Page, name: string, elapsed: number) {
  const heights = await fits(page);
  await page.setViewportSize({ width: WIDTH, height: heights.at(-1)! });
  await page.evaluate((at) => {
    for (const a of document.getAnimations()) {
      if ((a as CSSAnimation).animationName !== "quobe-popup-timer") continue;
      a.pause();
      a.currentTime = at;
    }
  }, elapsed);
  await snap(page, name, undefined, { transparent: true });
}

const longRoute: PopupNotice = {
  ...delivered,
  job_id: "j-304",
  from: "Sankt-Peterburg",
  to: "Kristiansand",
  facts: ["2 184 km", "€ 148 920", "TruckersMP"],
  rank: "Road captain of the northern routes",
  achievements: [
    { id: "a1", title: "Long haul", description: "A delivery of more than 450 km." },
    { id: "a2", title: "Across the Baltic", description: "Take a ferry with a trailer of more than 20 t." },
    { id: "a3", title: "Night owl", description: "Deliver between midnight and five in the morning." },
  ],
};

describe("each kind of notice", () => {
  const kinds = [
    { name: "delivered", notice: delivered, badge: "Delivered", bar: 1, link: "View on Quobe", showMs: "8000ms" },
    { name: "cancelled", notice: cancelled, badge: "Cancelled", bar: 1 / 3, link: "View on Quobe", showMs: "8000ms" },
    { name: "flagged", notice: flagged, badge: "In review", bar: null, link: "See why on Quobe", showMs: "14000ms" },
    { name: "long", notice: longRoute, badge: "Delivered", bar: 1, link: "View on Quobe", showMs: "8000ms" },
  ];

  it("draws the badge, the bar, the facts, the rank, the achievements, the review notes and the link", async () => {
    const page = await openPopup(delivered);
    for (const { name, notice, badge, bar, link, showMs } of kinds) {
      if (name !== "delivered") await notify(page, notice);
      const drawn = card(page);
      expect(await drawn.getByText(badge, { exact: true }).count(), name).toBe(1);
      expect(await drawn.getByRole("img", { name: "to" }).count(), name).toBe(1);
      const fill = await drawn.evaluate((e) => {
        const fill = e.querySelector<HTMLElement>("[data-testid=bar] > *");
        return fill && fill.offsetWidth / fill.parentElement!.offsetWidth;
      });
      if (bar === null) expect(fill, name).toBeNull();
      else expect(fill, name).toBeCloseTo(bar, 2);
      expect(await drawn.evaluate((e) => (e as HTMLElement).style.getPropertyValue("--show-ms")), name).toBe(showMs);

      const body = drawn.getByRole("button", { name: new RegExp(link) });
      const text = await body.textContent();
      expect(text, name).toContain(`${notice.from}${notice.to}`);
      expect(text, name).toContain(notice.facts.join(""));
      expect(text!.includes("New rank: "), name).toBe(notice.rank !== null);
      if (notice.rank) expect(text, name).toContain(`New rank: ${notice.rank}`);
      for (const a of notice.achievements) expect(text, name).toContain(`${a.title} · ${a.description}`);
      for (const line of notice.flag ? [...notice.flag.notes, notice.flag.next, notice.flag.fix!] : []) {
        expect(text, name).toContain(line);
      }
      if (notice.flag) {
        const note = drawn.getByText(notice.flag.notes[0]);
        expect(await note.evaluate((e) => getComputedStyle(e).color), name).toBe("rgb(255, 138, 132)");
      }
      expect(text!.endsWith(link), name).toBe(true);
      await shoot(page, `popup-${name}`, 2_500);
      await page.setViewportSize({ width: WIDTH, height: 600 });
    }
    // The summary line is the tracker's, not the card's.
    expect(await page.getByText(delivered.summary).count()).toBe(0);
    expect(await page.evaluate(invalidButtons)).toEqual([]);
    await expectClean(page);
    await page.close();
  });

  it("draws the body alone when there is no rank, achievement or review, and nothing for no notice", async () => {
    const page = await openPopup(null, { popup_notice: [{ ok: null }, { ok: { ...cancelled, facts: [] } }] });
    const fake = host(page);
    await fake.called("popup_notice");
    expect(await page.evaluate(() => document.getElementById("root")!.childElementCount)).toBe(0);
    expect(await fits(page)).toEqual([]);

    await fake.wake("quobe-notice");
    await card(page).waitFor();
    const lines = await card(page)
      .getByRole("button", { name: /View on Quobe/ })
      .evaluate((e) => [...e.children].map((c) => c.textContent));
    expect(lines).toEqual(["Phoenix" + "Las Vegas", "", "View on Quobe"]);
    expect(await fits(page)).toHaveLength(1);
    await page.close();
  });
});

describe("a notice taller than its window may be", () => {
  const tall: PopupNotice = {
    ...longRoute,
    achievements: [
      ...longRoute.achievements,
      { id: "a4", title: "Convoy", description: "Deliver in a convoy of five or more drivers." },
      { id: "a5", title: "Heavy", description: "A cargo of more than 40 t delivered without damage." },
      { id: "a6", title: "On time", description: "Ten deliveries in a row before their deadline." },
    ],
  };

  it("scrolls its middle, with the header and the countdown in view", async () => {
    const page = await openPopup(tall);
    // The tracker makes the window at most 600 px tall: the card asks for no more.
    expect((await fits(page)).at(-1)).toBe(600);
    await page.setViewportSize({ width: WIDTH, height: 600 });
    const inWindow = (locator: ReturnType<typeof card>) =>
      locator.evaluate((e) => {
        const box = e.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      });
    const timer = card(page).locator(".quobe-popup-timer");
    const link = card(page).getByText("View on Quobe");
    expect(await inWindow(card(page).getByRole("button", { name: "Close" }))).toBe(true);
    expect(await inWindow(timer)).toBe(true);
    expect(await inWindow(link)).toBe(false);
    await shoot(page, "popup-tall", 2_500);

    // The link at the foot of the body is reached by scrolling the middle, not the window.
    await card(page).hover();
    await page.mouse.wheel(0, 1_000);
    await expect.poll(() => inWindow(link)).toBe(true);
    expect(await link.evaluate((e) => e.getBoundingClientRect().bottom)).toBeLessThan(
      await timer.evaluate((e) => e.getBoundingClientRect().top),
    );
    expect(await page.evaluate(() => document.scrollingElement!.scrollTop)).toBe(0);
    await shoot(page, "popup-tall-scrolled", 2_500);
    await page.close();
  });
});

describe("the countdown", () => {
  it.each([
    ["delivered", delivered, 8_000],
    ["cancelled", cancelled, 8_000],
    ["flagged", flagged, 14_000],
  ])("keeps a %s notice for its display time, then slides it out and closes the window", async (_name, notice, ms) => {
    const page = await openPopup(notice);
    await expectShownFor(page, ms);
    const journal = (await host(page).journal()).filter((line) => line !== "invoke popup_fit");
    expect(journal).toEqual(["invoke popup_notice", "invoke popup_close"]);
    await page.close();
  });

  it("stops while the pointer rests on the card and goes on with what was left", async () => {
    const page = await openPopup(delivered);
    await run(page, 3_000);
    await pointAtCard(page);
    await run(page, 60_000);
    expect(await leaving(page)).toBe(false);
    await shoot(page, "popup-hover", 3_000);
    await pointAway(page);
    await run(page, 2_000);
    await pointAtCard(page);
    await run(page, 60_000);
    await pointAway(page);
    // 8 s less the 3 s and 2 s that ran before each pause.
    await expectShownFor(page, 3_000);
    await page.close();
  });
});

describe("a newer notice", () => {
  it.each([
    ["5 s into a delivery", delivered, 5_000, cancelled, 8_000],
    ["10 s into a review", flagged, 10_000, delivered, 8_000],
    ["7 s into a delivery, held for review", delivered, 7_000, flagged, 14_000],
  ])("%s gets its whole display time on a card of its own", async (_name, first, elapsed, second, ms) => {
    const page = await openPopup(first);
    await mark(page);
    await run(page, elapsed);
    await notify(page, second);
    expect(await marked(page)).toEqual({ card: false, bar: false });
    await expectShownFor(page, ms);
    await page.close();
  });

  it("for the same job updates the card in place, and starts its countdown and bar again", async () => {
    const page = await openPopup({ ...delivered, achievements: [] });
    const fake = host(page);
    await mark(page);
    const before = await fits(page);
    await run(page, 6_000);
    await notify(page, delivered);
    await card(page).getByText("Long haul").waitFor();
    expect(await marked(page)).toEqual({ card: true, bar: false });
    // The card grew by the achievement: the window is asked to grow with it.
    const after = await fits(page);
    expect(after.at(-1)).toBeGreaterThan(before.at(-1)!);
    expect(await fake.calls("popup_close")).toEqual([]);
    await expectShownFor(page, 8_000);
    await page.close();
  });

  it("while the pointer rests on the card waits for it to leave, then runs its whole time", async () => {
    const page = await openPopup(delivered);
    await run(page, 2_000);
    await pointAtCard(page);
    await run(page, 4_000);
    await notify(page, cancelled);
    await run(page, 30_000);
    expect(await leaving(page)).toBe(false);
    await pointAway(page);
    await expectShownFor(page, 8_000);
    await page.close();
  });
});

describe("dismissal and close", () => {
  const odd: PopupNotice = { ...delivered, job_id: "j/301?x=1#top" };

  it.each([
    ["the close button", (page: Page) => card(page).getByRole("button", { name: "Close" }).click(), []],
    ["a click on the card", (page: Page) => card(page).getByText("View on Quobe").click(), ["/jobs/j%2F301%3Fx%3D1%23top"]],
  ])("%s slides the card out and closes the window 200 ms later", async (_name, dismiss, opened) => {
    const page = await openPopup(odd);
    const fake = host(page);
    await run(page, 1_000);
    await dismiss(page);
    await expect.poll(() => leaving(page)).toBe(true);
    await run(page, 199);
    expect(await closes(page)).toBe(0);
    await run(page, 1);
    expect(await closes(page)).toBe(1);
    expect((await fake.calls("open_site")).map((c) => c.args.path)).toEqual(opened);
    // The countdown was stopped with the dismissal: no second close.
    await run(page, 20_000);
    expect(await closes(page)).toBe(1);
    await expectClean(page);
    await page.close();
  });

  it("takes back the close when a notice comes while the card slides out, and gives it its whole time", async () => {
    const page = await openPopup(delivered);
    await run(page, 4_000);
    await card(page).getByRole("button", { name: "Close" }).click();
    await pointAway(page);
    await expect.poll(() => leaving(page)).toBe(true);
    await run(page, 100);
    await notify(page, cancelled);
    await expect.poll(() => leaving(page)).toBe(false);
    await expectShownFor(page, 8_000);
    await page.close();
  });

  it.each<[string, Answer]>([
    ["there is none", { ok: null }],
    ["the reading fails", { error: "The tracker did not answer." }],
  ])("holds the close while a notice is being read, and closes at once when %s", async (_name, answer) => {
    const page = await openPopup(delivered);
    const fake = host(page);
    await fake.answer("popup_notice", { hold: true });
    await card(page).getByRole("button", { name: "Close" }).click();
    await run(page, 50);
    await fake.wake("quobe-notice");
    await fake.holding("popup_notice");
    await run(page, 5_000);
    expect(await closes(page)).toBe(0);
    await fake.release("popup_notice", answer);
    await run(page, 1);
    await expect.poll(() => closes(page)).toBe(1);
    // Nothing was drawn anew: the card that slid out stays out.
    expect(await leaving(page)).toBe(true);
    await page.close();
  });
});

describe("the window's height", () => {
  it("is the card's height and 32, asked again for each notice and each change of the card's size", async () => {
    const page = await openPopup(cancelled);
    const height = () => card(page).evaluate((e) => (e as HTMLElement).offsetHeight + 32);
    // Asked for as soon as the card is drawn, and again once the fonts have come.
    const small = await height();
    await expect.poll(async () => (await fits(page)).at(-1)).toBe(small);
    const sent = (await fits(page)).length;

    await notify(page, longRoute);
    const large = await height();
    expect(large).toBeGreaterThan(small + 100);
    expect((await fits(page)).slice(sent)).toEqual([large]);

    // Larger text, as with the system's text size raised: the card grows, and so does the window.
    await page.evaluate(() => void (document.documentElement.style.fontSize = "20px"));
    await expect.poll(async () => (await fits(page)).length).toBe(sent + 2);
    const larger = await height();
    expect(larger).toBeGreaterThan(large);
    expect((await fits(page)).slice(sent)).toEqual([large, larger]);
    await page.close();
  });
});
