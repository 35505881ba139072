// The Live page in Debian's Chromium against the fake tracker, with a local server standing in for
// the web service's map: cargo, car and coach jobs in km and miles, a paused game, no game, no
// plug-in, an unreachable service with waiting jobs, the review notice, and the map's tiles and
// city names. A screenshot of each state is kept.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import type { JobInfo, LiveInfo, Status, Summary } from "../../src/lib/types";
import { driving, game, games, linked, summary, unlinked } from "./fixtures";
import { host, pageProblems, snap } from "./harness";
import { offFigures, overflowing, sidewaysScrolling, splitFigures } from "./layout";
import { expectClean, goTo, mainWindow } from "./main-window";
import { type MapServer, startMapServer } from "./map-server";

const { openMain } = mainWindow();
let maps: MapServer;

beforeAll(async () => {
  maps = await startMapServer();
  // Duisburg lies 640 world units (12 km in Euro Truck Simulator 2) from the origin, Venlo 130
  // units (2.5 km) from where the truck goes later.
  maps.cities("ets2", JSON.stringify([{ name: "Venlo", x: 4130, z: 0 }, { name: "Duisburg", x: 500, z: -400 }, { name: "Essen", x: 2500, z: -2900 }]));
  maps.cities("ats", JSON.stringify([{ name: "Reno", x: -1500, z: 2000 }]));
  maps.cities("object", '{"cities":[{"name":"Reno","x":0,"z":0}]}');
  maps.cities("huge", JSON.stringify(Array.from({ length: 20_000 }, (_, i) => ({ name: `Town ${i}`, x: i, z: 0 }))));
});

afterAll(async () => {
  await maps?.close();
});

const withMap = (change: Partial<Summary> = {}): Summary => ({
  ...summary,
  site: { map: { ets2: maps.config("ets2"), ats: maps.config("ats") } },
  ...change,
});

const moving: LiveInfo = {
  speed_kmh: 83.6,
  driven_km: 120,
  fuel_used_l: 41.3,
  cargo_damage: 0.021,
  paused: false,
  multiplayer: false,
  x: 0,
  z: 0,
};

const carJob: JobInfo = {
  source_city: "Phoenix",
  destination_city: "Las Vegas",
  source_company: "Gallon Oil",
  destination_company: "",
  cargo: "Pickup truck",
  cargo_mass_kg: 2300,
  planned_distance_km: 486,
  income: 4100,
  kind: "car",
};
const coachJob: JobInfo = {
  source_city: "Kraków",
  destination_city: "Brno",
  source_company: "Bus station",
  destination_company: "Bus station",
  cargo: "",
  cargo_mass_kg: null,
  planned_distance_km: 301,
  income: 5320,
  kind: "passengers",
  passengers: 38,
};

const drivingWith = (live: Partial<LiveInfo>, change: Partial<Status> = {}): Status => ({
  ...driving,
  live: { ...moving, ...live },
  ...change,
});

async function open(status: Status, answers: Record<string, Answer | Answer[]> = {}, waitFor = "Live job") {
  return openMain({ get_status: { ok: status }, get_summary: { ok: withMap() }, ...answers }, waitFor);
}

const main = (page: Page) => page.locator("main");
const flat = (text: string) => text.replace(/\s+/g, " ").trim();
const textOf = async (page: Page, selector: string) => flat(await page.locator(selector).first().innerText());

/** The stats grid of the job card as "label value" cells. */
async function stats(page: Page) {
  return page.locator("main dl > div").evaluateAll((cells) => cells.map((c) => (c as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
}

async function chips(page: Page) {
  const header = page.locator("main h1").locator("xpath=..");
  return flat(await header.innerText());
}

const mapCard = (page: Page) => page.getByRole("region", { name: "Where you are" });

/** The three tiles at the foot of the page, as text. */
const tiles = (page: Page) =>
  main(page)
    .locator(".grid-cols-3 > section")
    .evaluateAll((all) => all.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, " ").trim()));

/** Waits until every tile of the strip has loaded, and gives their addresses. */
async function loadedTiles(page: Page) {
  await page.waitForFunction(() => {
    const tiles = [...document.querySelectorAll('[aria-label="Where you are"] img')] as HTMLImageElement[];
    return tiles.length > 0 && tiles.every((t) => t.complete && t.naturalWidth > 0);
  });
  return mapCard(page)
    .locator("img")
    .evaluateAll((tiles) => tiles.map((t) => t.getAttribute("src")!.replace(/^.*\/tiles\/|\.png$/g, "")));
}

// Each group of tests shares one page and goes on from the state the test before left.
function sharedPage() {
  let current: Awaited<ReturnType<typeof open>> | undefined;
  afterAll(async () => {
    await current?.close();
  });
  return {
    open: async (...args: Parameters<typeof open>) => (current = await open(...args)),
    get: () => current!,
  };
}

describe("without a game", () => {
  const shared = sharedPage();

  it("waits for the game, unlinked, before the games are known", async () => {
    const page = await shared.open({ ...unlinked, queued: 2 }, { get_games: { hold: true } });
    await host(page).holding("get_games");
    expect(await chips(page)).toBe("Live job Waiting for the game");
    expect(await page.getByText("Link this tracker to your account").count()).toBe(1);
    expect(await page.getByText("Install the telemetry plugin").count()).toBe(0);
    expect(flat(await main(page).locator("section", { hasText: "Waiting for ETS2 or ATS" }).innerText())).toBe(
      "Waiting for ETS2 or ATS Start the game and Quobe picks it up on its own. You can leave this window closed.",
    );
    expect(await mapCard(page).count()).toBe(0);
    expect(await tiles(page)).toEqual([
      "This month – Shows once this tracker is linked.",
      "Company – Shows once this tracker is linked.",
      "Sending 2 waiting Finished jobs are kept on this PC until you link your account.",
    ]);
    await snap(page, "live-waiting-unlinked");
  });

  it("points to the games when Steam has neither", async () => {
    const page = shared.get();
    const none = games(game("ets2", { installed: false, plugin: null }), game("ats", { installed: false, plugin: null }));
    await host(page).release("get_games", { ok: none });
    const notFound = page.getByText("Quobe did not find ETS2 or ATS in Steam on this PC.");
    await notFound.waitFor();
    expect(flat(await notFound.innerText())).toBe("Quobe did not find ETS2 or ATS in Steam on this PC. See Games in Settings");
    await snap(page, "live-no-game-found", notFound);
    await main(page).getByRole("button", { name: "See Games in Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await expectClean(page);
  });

  it("shows the game's problem with the way to the games, and the plug-in to install", async () => {
    const page = shared.get();
    const fake = host(page);
    const problem = "Quobe can't read Euro Truck Simulator 2: its telemetry plugin is missing or from another version.";
    await fake.answer("get_games", { ok: games(game("ets2", { plugin: "unreadable" }), game("ats", { plugin: "missing" })) });
    await fake.emit("status", { ...linked, game_problem: problem });
    await goTo(page, "Live job");
    // The games are read again when the window gains focus.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const alert = main(page).getByRole("alert");
    await alert.getByRole("button", { name: "See Games in Settings" }).waitFor();
    expect(flat(await alert.innerText())).toBe(`${problem} See Games in Settings`);
    const card = main(page).locator("section", { hasText: "Install the telemetry plugin" });
    expect(flat(await card.innerText())).toContain("American Truck Simulator");
    expect(await card.getByRole("button", { name: "Install plugin" }).count()).toBe(1);
    expect(await page.getByText("Waiting for ETS2 or ATS").count()).toBe(1);
    expect(await page.getByText("Quobe did not find ETS2 or ATS in Steam on this PC.").count()).toBe(0);
    expect(await page.getByText("Link this tracker to your account").count()).toBe(0);
    await snap(page, "live-no-plugin");
    await alert.getByRole("button", { name: "See Games in Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await expectClean(page);
  });
});

describe("driving", () => {
  const shared = sharedPage();

  it("follows a cargo job in km, with its pace", async () => {
    const page = await shared.open(drivingWith({}));
    const fake = host(page);
    await page.getByText("Rotterdam").first().waitFor();
    await page.clock.install();
    await fake.listens("status");
    expect(await chips(page)).toBe("Live job ETS2 Singleplayer Tracking Live map");
    expect(await textOf(page, "main h2")).toBe("Rotterdam Hamburg");
    expect(await page.getByText("Tradeaux to Nordlicht · Steel coils, 18.5 t").count()).toBe(1);

    // Two minutes of driving, a push a minute: 60 km/h from then on, 360 km left.
    for (const driven of [121, 122]) {
      await page.clock.runFor(60_000);
      await fake.emit("status", drivingWith({ driven_km: driven, fuel_used_l: 41.3 + (driven - 120) * 0.35 }));
    }
    await page.getByText("≈ 6 h").waitFor();
    expect(await stats(page)).toEqual([
      "Speed 84 km/h",
      "Cargo damage 2.1 %",
      "Fuel used 42.0 l",
      "Consumption 34.4 l/100 km (6.8 mpg)",
      "Time left ≈ 6 h (at your pace)",
      "Income € 12 840",
    ]);
    const bar = page.getByRole("progressbar", { name: "Distance driven" });
    expect(await bar.evaluate((b) => [b.ariaValueMin, b.ariaValueNow, b.ariaValueMax])).toEqual(["0", "122", "482"]);
    expect(await page.getByText("122 km driven (76 mi)").count()).toBe(1);
    expect(await page.getByText("482 km planned · 360 km left").count()).toBe(1);
  });

  it("draws the map around the truck and names the nearest city", async () => {
    const page = shared.get();
    const first = await loadedTiles(page);
    expect(first).toEqual(["6/30/31", "6/31/31", "6/32/31", "6/33/31", "6/30/32", "6/31/32", "6/32/32", "6/33/32"]);
    expect(flat(await mapCard(page).innerText())).toBe("Near Duisburg · 12 km away");
    const strip = await mapCard(page).locator("[aria-hidden=true]").first().boundingBox();
    expect([strip!.width > 700, strip!.height]).toEqual([true, 160]);
    // The marker sits in the middle of the strip, where the truck is.
    const marker = await mapCard(page).locator("[aria-hidden=true] > span").boundingBox();
    expect(Math.abs(marker!.x + marker!.width / 2 - (strip!.x + strip!.width / 2))).toBeLessThan(0.5);
    expect(Math.abs(marker!.y + marker!.height / 2 - (strip!.y + strip!.height / 2))).toBeLessThan(0.5);
    await snap(page, "live-cargo-km");
    await snap(page, "live-cargo-km-map", mapCard(page));
  });

  it("changes only the job card and the map on a push, and keeps the tiles that stay in view", async () => {
    const page = shared.get();
    const fake = host(page);
    const first = await loadedTiles(page);
    await page.evaluate(() => {
      const w = window as unknown as { __changed: Element[] };
      w.__changed = [];
      document.querySelectorAll('[aria-label="Where you are"] img').forEach((img) => ((img as unknown as { __kept: string }).__kept = img.getAttribute("src")!));
      new MutationObserver((records) => {
        for (const r of records) w.__changed.push(r.target instanceof Element ? r.target : r.target.parentElement!);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await fake.emit("status", drivingWith({ driven_km: 122.4, speed_kmh: 88, x: 80, z: 16, fuel_used_l: 42.2 }));
    await main(page).getByText("88 km/h").waitFor();
    const changed = await page.evaluate(() => {
      const w = window as unknown as { __changed: Element[] };
      const card = document.querySelector("main dl")!.closest("section")!;
      const map = document.querySelector('[aria-label="Where you are"]')!;
      return w.__changed.filter((e) => !card.contains(e) && !map.contains(e)).map((e) => e.outerHTML.slice(0, 80));
    });
    expect(changed).toEqual([]);
    // The same tiles, the same images, 10 pixels further on.
    const kept = () =>
      mapCard(page)
        .locator("img")
        .evaluateAll((tiles) => tiles.map((t) => (t as unknown as { __kept?: string }).__kept === t.getAttribute("src")));
    expect(await kept()).toEqual(first.map(() => true));

    // Further east, near Venlo: the tiles that left the strip go, the ones still in view stay.
    await fake.emit("status", drivingWith({ driven_km: 130, x: 4000, z: 0 }));
    await mapCard(page).getByText("In Venlo").waitFor();
    expect(await loadedTiles(page)).toEqual(["6/32/31", "6/33/31", "6/34/31", "6/35/31", "6/32/32", "6/33/32", "6/34/32", "6/35/32"]);
    expect(await kept()).toEqual([true, true, false, false, true, true, false, false]);
    const asked = maps.tilesAsked();
    expect(new Set(asked).size).toBe(asked.length);
    expect(maps.requests.filter((r) => r.path === "/cities/ets2.json")).toHaveLength(1);
    await snap(page, "live-cargo-km-venlo", mapCard(page));
    await expectClean(page);
  });

  it("writes a car job in miles", async () => {
    const page = shared.get();
    const fake = host(page);
    // A new accepted job brings a fresh summary, which now says miles.
    await fake.answer("get_summary", { ok: withMap({ driver: { ...summary.driver, unit: "mi" } }) });
    await fake.emit(
      "status",
      drivingWith(
        { driven_km: 160.9344, fuel_used_l: 37.85411784, speed_kmh: 96.56, cargo_damage: 0.004, x: -1200, z: 1800 },
        { game: "ats", current_job: carJob, last_job_id: "j-301" },
      ),
    );
    await mapCard(page).getByText("Near Reno").waitFor();
    expect(await chips(page)).toBe("Live job ATS Singleplayer Tracking Live map");
    expect(await page.getByText("Gallon Oil · Delivery by car · Pickup truck").count()).toBe(1);
    expect(await stats(page)).toEqual([
      "Speed 60 mph",
      "Damage 0.4 %",
      "Fuel used 10.0 gal",
      "Consumption 10.0 mpg (23.5 l/100 km)",
      "Time left –",
      "Income $ 4 100",
    ]);
    expect(await page.getByText("100 mi driven (161 km)").count()).toBe(1);
    expect(await page.getByText("302 mi planned · 202 mi left").count()).toBe(1);
    // 360 units at 20 m each: 7.2 km, 4 mi.
    expect(flat(await mapCard(page).innerText())).toBe("Near Reno · 4 mi away");
    expect((await tiles(page)).slice(0, 2)).toEqual([
      "This month 2 120 mi 9 deliveries · 29 956 mi in all",
      "Nordlicht Logistics Senior driver 2 858 mi to Road captain",
    ]);
    await loadedTiles(page);
    await snap(page, "live-car-miles");
    await expectClean(page);
  });

  it("shows a paused coach job in multiplayer without fuel figures, and no map without a position", async () => {
    const page = shared.get();
    const fake = host(page);
    await fake.answer("get_summary", { ok: withMap() });
    const status = drivingWith(
      { paused: true, multiplayer: true, fuel_used_l: null, speed_kmh: 0, driven_km: 300.2, x: null, z: null },
      { current_job: coachJob, last_job_id: "j-302" },
    );
    await fake.emit("status", status);
    await page.getByText("Kraków").first().waitFor();
    await page.getByText("300 km driven (187 mi)").waitFor();
    expect(await chips(page)).toBe("Live job ETS2 TruckersMP Paused Live map");
    expect(await page.getByText("Bus station to Bus station · Coach route · 38 passengers").count()).toBe(1);
    expect(await stats(page)).toEqual(["Speed 0 km/h", "Time left –", "Income € 5 320"]);
    expect(await page.locator("main dl").getAttribute("class")).toContain("grid-cols-4");
    expect(await page.getByText("301 km planned · 1 km left").count()).toBe(1);
    expect(await mapCard(page).count()).toBe(0);
    await snap(page, "live-coach-paused");

    // The game goes on, then the job ends: a game without a job.
    await fake.emit("status", { ...status, current_job: null, live: { ...moving, driven_km: null, fuel_used_l: null, multiplayer: true } });
    await page.getByText("No job right now").waitFor();
    expect(await chips(page)).toBe("Live job ETS2 TruckersMP Tracking Live map");
    expect(await page.getByText("Take a job in the game. It shows up here as soon as you drive off.").count()).toBe(1);
    await mapCard(page).getByText("Near Duisburg").waitFor();
  });

  it("says On the road for a city list it can't use, and shows no error", async () => {
    const page = shared.get();
    const fake = host(page);
    let job = 400;
    const useList = async (citiesUrl: string) => {
      await fake.answer("get_summary", { ok: withMap({ site: { map: { ets2: maps.config("ets2", { citiesUrl }) } } }) });
      await fake.emit("status", drivingWith({ driven_km: null }, { current_job: null, last_job_id: `j-${job++}` }));
    };
    for (const list of ["object", "huge", "missing"]) {
      // From a list that names the place to one that can't be used.
      await useList(`${maps.origin}/cities/ets2.json`);
      await mapCard(page).getByText("Near Duisburg").waitFor();
      await useList(`${maps.origin}/cities/${list}.json`);
      await mapCard(page).getByText("On the road").waitFor();
      expect(maps.requests.filter((r) => r.path === `/cities/${list}.json`), list).toHaveLength(1);
    }
    // No script error, nothing the policy refused (the browser itself logs the missing list).
    expect(await pageProblems(page)).toEqual({ violations: [], errors: [] });
  });

  it("loads nothing from an address it may not use, and draws no map then", async () => {
    const page = shared.get();
    const fake = host(page);
    // tiles.test leads back to the local map, so a request that got through would be seen there.
    const elsewhere = maps.origin.replace("127.0.0.1", "tiles.test");
    const config = maps.config("ets2", { tileUrl: `${elsewhere}/tiles/{z}/{x}/{y}.png`, citiesUrl: `${elsewhere}/cities/ets2.json` });
    await fake.answer("get_summary", { ok: withMap({ site: { map: { ets2: config } } }) });
    const before = maps.requests.length;
    await fake.emit("status", drivingWith({ driven_km: null }, { current_job: null, last_job_id: "j-500" }));
    await mapCard(page).waitFor({ state: "detached" });
    await page.waitForLoadState("networkidle");
    expect(maps.requests.slice(before)).toEqual([]);
    expect(await pageProblems(page)).toEqual({ violations: [], errors: [] });
  });
});

describe("sending and the last job", () => {
  it("offers to send waiting jobs while the service is unreachable, and shows the last job's verdict", async () => {
    const flag = {
      notes: ["The route jumped 41 km between two points."],
      next: "A moderator looks at it within a day.",
      fix: "Keep Quobe running while you drive.",
    };
    const status: Status = {
      ...linked,
      game: "ets2",
      live: { ...moving, driven_km: null, fuel_used_l: null },
      queued: 3,
      unreachable: true,
      last_error: "Couldn't reach Quobe: the connection timed out.",
      last_result: "Sent: Kraków to Brno, 38 passengers, held for review",
      last_job_id: "j-300",
      last_flag: flag,
      last_rank_up: { rank: "Road captain", previous: "Senior driver" },
      last_achievements: [{ id: "night", title: "Night owl", description: "Deliver a job between midnight and 4:00" }],
    };
    const goal = { title: "Spring haul", done: 41250, target: 50000, yours: 3120, metric: "km" };
    const page = await open(status, {
      retry_uploads: { hold: true },
      get_summary: { ok: withMap({ company: { ...summary.company!, goal } }) },
    });
    const fake = host(page);
    const notice = main(page).getByRole("status").filter({ hasText: "Your last job is waiting for review" });
    await notice.waitFor();
    expect(flat(await notice.innerText())).toBe(
      "Your last job is waiting for review The route jumped 41 km between two points. A moderator looks at it within a day. Keep Quobe running while you drive. See it on Quobe",
    );
    const [, company, sending] = await main(page).locator(".grid-cols-3 > section").all();
    await company.getByText("82.5 %").waitFor();
    expect(flat(await company.innerText())).toBe("Company goal · Spring haul 82.5 % 41 250 km of 50 000 km · yours 3 120 km");
    expect(flat(await sending.innerText())).toBe(
      "Sending 3 waiting Send now Sent: Kraków to Brno, 38 passengers, held for review New rank: Road captain Night owl View on Quobe Can't reach Quobe right now. Jobs stay on this PC and go out once it answers.",
    );
    expect(await sending.locator("p").filter({ hasText: "Night owl" }).getAttribute("title")).toBe("Deliver a job between midnight and 4:00");
    await snap(page, "live-review-unreachable", sending);

    const send = sending.getByRole("button", { name: "Send now" });
    await send.click();
    await fake.holding("retry_uploads");
    expect(await send.isDisabled()).toBe(true);
    await fake.release("retry_uploads", { ok: null });
    await page.waitForFunction(() => !document.querySelector("main button[disabled]"));

    await notice.getByRole("button", { name: "See it on Quobe" }).click();
    await sending.getByRole("button", { name: "View on Quobe" }).click();
    await main(page).getByRole("button", { name: "Live map" }).click();
    await fake.called("open_site", 3);
    expect((await fake.calls("open_site")).map((c) => c.args.path)).toEqual(["/jobs/j-300", "/jobs/j-300", "/map?follow=me"]);

    // Reachable again, all sent: the error of the last attempt shows instead.
    await fake.emit("status", { ...status, queued: 0, unreachable: false, last_flag: null });
    await notice.waitFor({ state: "detached" });
    expect(await sending.getByRole("alert").innerText()).toBe("Couldn't reach Quobe: the connection timed out.");
    expect(await sending.getByRole("button", { name: "Send now" }).count()).toBe(0);
    await expectClean(page);
    await page.close();
  });
});

describe("large figures", () => {
  it("keep each figure on one line in the smallest window", async () => {
    const job: JobInfo = { ...driving.current_job!, cargo_mass_kg: 40_000, planned_distance_km: 12_345, income: 1_234_567 };
    const goal = { title: "Spring haul", done: 1_234_567, target: 2_000_000, yours: 345_678, metric: "km" };
    const page = await open(drivingWith({ driven_km: 5_432, fuel_used_l: 2_345 }, { current_job: job }), {
      get_summary: {
        ok: withMap({
          driver: { ...summary.driver, unit: "mi" },
          month: { km: 20_000_000, jobs: 1_234 },
          allTime: { km: 20_000_000 },
          company: { ...summary.company!, goal },
        }),
      },
    });
    await page.setViewportSize({ width: 900, height: 600 });
    await page.getByText("12 427 424 mi", { exact: true }).first().waitFor();
    expect(await page.evaluate(splitFigures, "main")).toEqual([]);
    expect(await page.evaluate(overflowing, { selector: "main", vertical: false })).toEqual([]);
    expect(flat(await main(page).locator(".grid-cols-3 > section").first().innerText())).toBe(
      "This month 12 427 424 mi 1 234 deliveries · 12 427 424 mi in all",
    );
    await snap(page, "live-large-figures", main(page).locator("div.grid-cols-3"));
    await page.close();
  });

  // Figures at the largest the page writes, and past any sense as the web service has sent them
  // (1e308, below zero) or a game's float at its largest (3.4e38) would come: dashes, a progress
  // kept between 0 and 100 %, and a page that scrolls not sideways at its smallest size.
  const largest = 99_999_999;
  const huge = 1e308;
  const job: JobInfo = { ...driving.current_job!, planned_distance_km: largest, income: -largest, cargo_mass_kg: 999_999 };
  it.each<[string, Status, Partial<Summary>, { stats: string[]; tiles: string[]; bars: string[] }]>([
    [
      "the largest figures written",
      drivingWith({ driven_km: largest, speed_kmh: 9_999, fuel_used_l: 999_999 }, { current_job: job }),
      {
        month: { km: largest, jobs: largest },
        allTime: { km: largest },
        company: { ...summary.company!, goal: { title: "Spring haul", done: largest, target: largest, yours: largest, metric: "km" } },
      },
      {
        stats: ["Speed 9 999 km/h", "Cargo damage 2.1 %", "Fuel used 999 999 l", "Consumption 1.0 l/100 km (235.2 mpg)", "Time left –", "Income € -99 999 999"],
        tiles: [
          "This month 99 999 999 km 99 999 999 deliveries · 99 999 999 km in all",
          "Company goal · Spring haul 100 % 99 999 999 km of 99 999 999 km · yours 99 999 999 km",
        ],
        bars: ["Distance driven 100", "Company goal 100"],
      },
    ],
    [
      "figures past any sense",
      drivingWith(
        { driven_km: 3.4e38, speed_kmh: 3.4e38, fuel_used_l: 3.4e38, cargo_damage: 3.4e38 },
        { current_job: { ...job, planned_distance_km: 3.4e38, income: 3.4e38, cargo_mass_kg: 3.4e38 } },
      ),
      {
        month: { km: huge, jobs: huge },
        allTime: { km: -huge },
        company: { ...summary.company!, rank: { ...summary.company!.rank!, ladder: { metric: "jobs", value: -huge, next: { name: "Boss", min: huge } } } },
      },
      {
        stats: ["Speed –", "Cargo damage –", "Fuel used –", "Consumption –", "Time left –", "Income –"],
        tiles: ["This month –", "Nordlicht Logistics Senior driver"],
        bars: [],
      },
    ],
    [
      "a goal done below nothing",
      drivingWith({ driven_km: -0.2 }),
      { company: { ...summary.company!, goal: { title: "Spring haul", done: -5, target: 10, yours: huge, metric: "km" } } },
      {
        stats: ["Speed 84 km/h", "Cargo damage 2.1 %", "Fuel used 41.3 l", "Consumption –", "Time left –", "Income € 12 840"],
        tiles: ["This month 3 412 km 9 deliveries · 48 210 km in all", "Company goal · Spring haul –"],
        bars: ["Distance driven 0"],
      },
    ],
  ])("%s", async (name, status, change, want) => {
    const page = await open(status, { get_summary: { ok: withMap(change) } });
    await page.setViewportSize({ width: 900, height: 600 });
    await host(page).called("get_summary");
    await page.waitForFunction(() => !document.querySelector('[data-slot="skeleton"]'));
    expect(await stats(page)).toEqual(want.stats);
    expect((await tiles(page)).slice(0, 2)).toEqual(want.tiles);
    const bars = await main(page)
      .getByRole("progressbar")
      .evaluateAll((all) => all.map((bar) => `${bar.getAttribute("aria-label")} ${Math.round((100 * Number(bar.getAttribute("aria-valuenow"))) / Number(bar.getAttribute("aria-valuemax")))}`));
    expect(bars).toEqual(want.bars);
    expect(await page.evaluate(sidewaysScrolling)).toEqual([]);
    expect(await page.evaluate(offFigures)).toEqual([]);
    expect(await page.evaluate(overflowing, { selector: "main", vertical: false })).toEqual([]);
    expect(await page.evaluate(splitFigures, "main")).toEqual([]);
    await snap(page, `live-figures-${name.replaceAll(" ", "-")}`, main(page).locator("div.grid-cols-3"));
    await expectClean(page);
    await page.close();
  });
});
