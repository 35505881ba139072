// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readSummary } from "../../src/lib/summary";
import type { CompanyRank, JobInfo, LiveInfo, MapConfig, Summary } from "../../src/lib/types";
import { CompanyTile, JobView, ladderText, MonthTile, SendingTile, type SendingState } from "../../src/main/LivePage";
import { MiniMap } from "../../src/main/MiniMap";
import { driving } from "../browser/fixtures";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const text = (element: Element | null) => element?.textContent?.replace(/\s+/g, " ").trim();

const cargo: JobInfo = driving.current_job!;
const car: JobInfo = { ...cargo, kind: "car", cargo: "Pickup truck", cargo_mass_kg: 0, source_company: "" };
const coach: JobInfo = { ...cargo, kind: "passengers", cargo: "", cargo_mass_kg: null, passengers: 38 };

const live: LiveInfo = {
  speed_kmh: 82.4,
  driven_km: 120.6,
  fuel_used_l: 42.2,
  cargo_damage: 0.035,
  paused: false,
  multiplayer: false,
  x: 0,
  z: 0,
};

// The stats grid as "label: value (note)" lines, and its column count.
function stats() {
  const grid = document.querySelector("dl")!;
  const cells = [...grid.querySelectorAll(":scope > div")].map(
    (cell) => `${text(cell.querySelector("dt"))}: ${text(cell.querySelector("dd"))}`,
  );
  return { cells, columns: grid.className.match(/grid-cols-(\d)/)![1] };
}

describe("JobView", () => {
  it.each<[string, JobInfo, LiveInfo | null, boolean, string, string[]]>([
    [
      "a cargo job in km",
      cargo,
      live,
      false,
      "3",
      [
        "Speed: 82 km/h",
        "Cargo damage: 3.5 %",
        "Fuel used: 42.2 l",
        "Consumption: 35.0 l/100 km (6.7 mpg)",
        "Time left: –",
        "Income: € 12 840",
      ],
    ],
    [
      "a cargo job in miles",
      cargo,
      live,
      true,
      "3",
      ["Speed: 51 mph", "Cargo damage: 3.5 %", "Fuel used: 11.1 gal", "Consumption: 6.7 mpg (35.0 l/100 km)", "Time left: –", "Income: € 12 840"],
    ],
    ["a car job", car, { ...live, fuel_used_l: null }, false, "4", ["Speed: 82 km/h", "Damage: 3.5 %", "Time left: –", "Income: € 12 840"]],
    ["a coach job without fuel", coach, { ...live, fuel_used_l: null }, false, "4", ["Speed: 82 km/h", "Time left: –", "Income: € 12 840"]],
    ["a coach job with fuel", coach, live, false, "3", ["Speed: 82 km/h", "Fuel used: 42.2 l", "Consumption: 35.0 l/100 km (6.7 mpg)", "Time left: –", "Income: € 12 840"]],
    ["no live values", cargo, null, false, "4", ["Speed: –", "Cargo damage: –", "Time left: –", "Income: € 12 840"]],
    [
      "too little driven to tell the consumption",
      cargo,
      { ...live, driven_km: 0.6, fuel_used_l: 0.4 },
      false,
      "3",
      ["Speed: 82 km/h", "Cargo damage: 3.5 %", "Fuel used: 0.4 l", "Consumption: –", "Time left: –", "Income: € 12 840"],
    ],
    // A game's float at its largest, and a damage of seven times the cargo: dashes, in either unit.
    [
      "figures past any truck",
      { ...cargo, income: 3.4e38, planned_distance_km: 3.4e38 },
      { ...live, speed_kmh: 3.4e38, driven_km: 3.4e38, fuel_used_l: 3.4e38, cargo_damage: 7 },
      false,
      "3",
      ["Speed: –", "Cargo damage: –", "Fuel used: –", "Consumption: –", "Time left: –", "Income: –"],
    ],
    [
      "the same in miles",
      { ...cargo, income: -1e308 },
      { ...live, speed_kmh: 3.4e38, fuel_used_l: 3.4e38, cargo_damage: -0.5 },
      true,
      "3",
      ["Speed: –", "Cargo damage: –", "Fuel used: –", "Consumption: –", "Time left: –", "Income: –"],
    ],
  ])("shows the figures of %s", (_name, job, values, miles, columns, cells) => {
    render(<JobView job={job} game="ets2" live={values} miles={miles} />);
    expect(stats()).toEqual({ cells, columns });
  });

  it.each<[string, JobInfo, LiveInfo | null, boolean, string | null, [string, string] | null]>([
    ["part of the way", cargo, live, false, "25%/121/482", ["121 km driven (75 mi)", "482 km planned · 361 km left"]],
    ["in miles, the driver's unit first", cargo, live, true, "25%/121/482", ["75 mi driven (121 km)", "300 mi planned · 225 mi left"]],
    ["beyond the planned km", cargo, { ...live, driven_km: 500.2 }, false, "100%/482/482", ["500 km driven (311 mi)", "482 km planned · 0 km left"]],
    ["with no planned distance", { ...cargo, planned_distance_km: 0 }, live, false, null, null],
    ["before anything was driven", cargo, { ...live, driven_km: null }, false, null, null],
    ["with a planned distance past any road", { ...cargo, planned_distance_km: 3.4e38 }, live, false, null, null],
    ["with a driven distance past any road", cargo, { ...live, driven_km: 3.4e38 }, false, null, null],
  ])("tells the progress %s", (_name, job, values, miles, bar, lines) => {
    const { container } = render(<JobView job={job} game="ets2" live={values} miles={miles} />);
    const progress = screen.queryByRole("progressbar", { name: "Distance driven" });
    if (bar === null) {
      expect(progress).toBeNull();
      return;
    }
    const fill = progress!.firstElementChild as HTMLElement;
    const shown = `${Math.round(100 + Number(fill.style.transform.match(/-?[\d.]+/)![0]))}%`;
    expect(`${shown}/${progress!.getAttribute("aria-valuenow")}/${progress!.getAttribute("aria-valuemax")}`).toBe(bar);
    expect(progress!.getAttribute("aria-valuemin")).toBe("0");
    const under = progress!.nextElementSibling!;
    expect([...under.children].map((e) => text(e))).toEqual(lines);
    expect(container.querySelector("h2")?.textContent).toBe("RotterdamHamburg");
  });

  it("names the route, the companies and the load", () => {
    render(<JobView job={{ ...car, source_company: "" }} game="ats" live={live} miles={false} />);
    expect(screen.getByRole("img", { name: "to" })).toBeTruthy();
    expect(screen.getByText("Nordlicht · Delivery by car · Pickup truck")).toBeTruthy();
    expect(text(screen.getByText("Income").nextElementSibling)).toBe("$ 12 840");
  });

  it("estimates the time left from the pace of the status pushes, and starts over for a new job", () => {
    let now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const at = (seconds: number, km: number, job = cargo) => {
      now = 1_000_000 + seconds * 1000;
      return <JobView job={job} game="ets2" live={{ ...live, driven_km: km }} miles={false} />;
    };
    const timeLeft = () => text(screen.getByText("Time left").nextElementSibling);
    const view = render(at(0, 100));
    expect(timeLeft()).toBe("–");
    view.rerender(at(60, 101));
    expect(timeLeft()).toBe("–");
    // 3 km in 3 minutes: 60 km/h, and 379 km left.
    view.rerender(at(180, 103));
    expect(timeLeft()).toBe("≈ 6 h (at your pace)");
    view.rerender(at(240, 104, { ...cargo, planned_distance_km: 124 }));
    expect(timeLeft()).toBe("–");
    view.rerender(at(330, 105.5, { ...cargo, planned_distance_km: 124 }));
    expect(timeLeft()).toBe("≈ 19 min (at your pace)");
    // A driven distance beyond reason says nothing of what is left.
    view.rerender(at(420, 3.4e38, { ...cargo, planned_distance_km: 124 }));
    expect(timeLeft()).toBe("–");
    vi.restoreAllMocks();
  });

  // Planned 482 km: 2.41 km is half a percent of the bar, about three pixels.
  it("slides the bar over a visible move and lets the slide run out, and takes a hair's move at once", () => {
    let now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const at = (ms: number, km: number) => {
      now = 1_000_000 + ms;
      return <JobView job={cargo} game="ets2" live={{ ...live, driven_km: km }} miles={false} />;
    };
    const bar = () => screen.getByRole("progressbar", { name: "Distance driven" }).firstElementChild as HTMLElement;
    const view = render(at(0, 100));
    const steps: [number, number, string, boolean][] = [
      [250, 100.5, "translateX(-79.1%)", false],
      [500, 130, "translateX(-73%)", true],
      [1_000, 130.5, "translateX(-72.9%)", true],
      [1_800, 131, "translateX(-72.8%)", true],
      [2_000, 131.5, "translateX(-72.7%)", false],
      [2_250, 133, "translateX(-72.4%)", false],
    ];
    for (const [ms, km, transform, slides] of steps) {
      view.rerender(at(ms, km));
      expect([ms, bar().style.transform, bar().classList.contains("transition-transform")]).toEqual([ms, transform, slides]);
    }
    vi.restoreAllMocks();
  });
});

describe("ladderText", () => {
  const rank = (change: Partial<CompanyRank>): CompanyRank => ({
    current: "Driver",
    next: { name: "Road captain", minKm: 20000 },
    kmInCompany: 15400,
    ...change,
  });
  it.each<[string, CompanyRank, string, string | null]>([
    ["km to the next rank", rank({}), "km", "4 600 km to Road captain"],
    ["the same in miles", rank({}), "mi", "2 858 mi to Road captain"],
    ["beyond the next rank's km", rank({ kmInCompany: 21000 }), "km", "0 km to Road captain"],
    ["the top rank in km", rank({ next: null }), "km", "15 400 km for the company"],
    ["jobs to the next step", rank({ ladder: { metric: "jobs", value: 7, next: { name: "Regular", min: 10 } } }), "km", "3 jobs to Regular"],
    ["one job to go", rank({ ladder: { metric: "jobs", value: 9, next: { name: "Regular", min: 10 } } }), "km", "1 job to Regular"],
    ["one job delivered", rank({ ladder: { metric: "jobs", value: 1, next: null } }), "km", "1 job delivered"],
    ["jobs delivered, not grouped", rank({ ladder: { metric: "jobs", value: 1234, next: null } }), "km", "1234 jobs delivered"],
    ["convoys driven", rank({ ladder: { metric: "convoys", value: 4, next: null } }), "km", "4 convoys driven"],
    ["a convoy to go", rank({ ladder: { metric: "events", value: 2, next: { name: "Marshal", min: 3 } } }), "km", "1 convoy to Marshal"],
    ["a km ladder of its own", rank({ ladder: { metric: "km", value: 900, next: { name: "Veteran", min: 1000 } } }), "km", "100 km to Veteran"],
    ["a km ladder at its top", rank({ ladder: { metric: "km", value: 900, next: null } }), "km", "15 400 km for the company"],
    // What the web service left out of the rank: the line says what it can, or is left out.
    ["a next rank without its km, the km so far", rank({ next: { name: "Convoy lead", minKm: null } }), "km", "15 400 km for the company"],
    ["a next rank without its name", rank({ next: { name: null, minKm: 20000 } }), "mi", "9 569 mi for the company"],
    ["no km in the company, and no next rank", rank({ next: null, kmInCompany: null }), "km", null],
    ["a next rank, and no km in the company", rank({ kmInCompany: null }), "km", null],
    ["a ladder without its figures", rank({ ladder: { metric: null, value: null, next: null } }), "km", null],
    ["a ladder's next step without its figure", rank({ ladder: { metric: "jobs", value: 7, next: { name: "Regular", min: null } } }), "km", "7 jobs delivered"],
    // Figures that cannot be right count as none, as the summary's reader reads them.
    ["a ladder from -1e308 to 1e308", rank({ ladder: { metric: "jobs", value: -1e308, next: { name: "Boss", min: 1e308 } } }), "km", null],
    ["a ladder's next step past any count", rank({ ladder: { metric: "convoys", value: 4, next: { name: "Boss", min: 1e308 } } }), "km", "4 convoys driven"],
    ["a next rank past any km", rank({ next: { name: "Boss", minKm: 1e308 } }), "km", "15 400 km for the company"],
    ["km in the company below nothing", rank({ next: null, kmInCompany: -5 }), "km", null],
    ["jobs at the largest count", rank({ ladder: { metric: "jobs", value: 0, next: { name: "Boss", min: 99_999_999 } } }), "km", "99999999 jobs to Boss"],
  ])("%s", (_name, value, unit, expected) => {
    expect(ladderText(value, unit)).toBe(expected);
  });
});

const summary: Summary = {
  driver: { id: "marta", name: "Marta", unit: "km" },
  month: { km: 3412.4, jobs: 9 },
  allTime: { km: 48210 },
  company: null,
};
const company = {
  name: "Nordlicht Logistics",
  slug: "nordlicht",
  rank: { current: "Senior driver", next: { name: "Road captain", minKm: 20000 }, kmInCompany: 15400 },
};

// A tile as "label | value | line".
function tile() {
  const [label, value, line] = [...document.querySelector("section")!.children].map((e) => text(e));
  return [label, value, line ?? ""].join(" | ");
}

describe("the month and company tiles", () => {
  it.each<[string, Summary | null, boolean, string, string]>([
    ["not linked", summary, false, "This month | – | Shows once this tracker is linked.", "Company | – | Shows once this tracker is linked."],
    ["linked, no summary yet", null, true, "This month |  | ", "Company |  | "],
    ["a month with jobs and no company", summary, true, "This month | 3 412 km | 9 deliveries · 48 210 km in all", "Company | None yet | Find a company"],
    ["one delivery, in miles", { ...summary, driver: { ...summary.driver, unit: "mi" }, month: { km: 160.9344, jobs: 1 } }, true, "This month | 100 mi | 1 delivery · 29 956 mi in all", "Company | None yet | Find a company"],
    ["nothing yet this month", { ...summary, month: { km: 0, jobs: 0 }, company }, true, "This month | 0 km | No deliveries yet this month.", "Nordlicht Logistics | Senior driver | 4 600 km to Road captain"],
    ["a month without its figures", { ...summary, month: {} as Summary["month"] }, true, "This month | – | ", "Company | None yet | Find a company"],
    ["a company without a rank", { ...summary, company: { ...company, rank: { ...company.rank, current: null } } }, true, "This month | 3 412 km | 9 deliveries · 48 210 km in all", "Nordlicht Logistics | No rank yet | 4 600 km to Road captain"],
    [
      "a company goal",
      { ...summary, company: { ...company, goal: { title: "Spring haul", done: 41250, target: 50000, yours: 3120, metric: "km" } } },
      true,
      "This month | 3 412 km | 9 deliveries · 48 210 km in all",
      "Company goal · Spring haul | 82.5 % | 41 250 km of 50 000 km · yours 3 120 km",
    ],
    [
      "a goal of nothing",
      { ...summary, company: { ...company, goal: { title: "Convoy week", done: 3, target: 0, yours: 1, metric: "jobs" } } },
      true,
      "This month | 3 412 km | 9 deliveries · 48 210 km in all",
      "Company goal · Convoy week | 0 % | 3 jobs of 0 jobs · yours 1 job",
    ],
    // What the web service left out, read as the summary store reads it.
    ["a goal without its fields", readSummary({ ...summary, company: { ...company, goal: {} } }), true, "This month | 3 412 km | 9 deliveries · 48 210 km in all", "Company goal | – | "],
    [
      "a goal without the driver's part and its metric",
      readSummary({ ...summary, company: { ...company, goal: { title: "Spring haul", done: 41250, target: 50000 } } }),
      true,
      "This month | 3 412 km | 9 deliveries · 48 210 km in all",
      "Company goal · Spring haul | 82.5 % | 41 250 of 50 000",
    ],
    ["a month without the total of all time", readSummary({ ...summary, allTime: {} }), true, "This month | 3 412 km | 9 deliveries", "Company | None yet | Find a company"],
    // Figures that cannot be right, as the web service has sent them, read as the summary store
    // reads them.
    [
      "a month past any driver",
      readSummary({ ...summary, month: { km: 1e308, jobs: 1e308 }, allTime: { km: -1e308 } }),
      true,
      "This month | – | ",
      "Company | None yet | Find a company",
    ],
    [
      "a goal done below nothing",
      readSummary({ ...summary, company: { ...company, goal: { title: "Spring haul", done: -5, target: 10, yours: 3, metric: "km" } } }),
      true,
      "This month | 3 412 km | 9 deliveries · 48 210 km in all",
      "Company goal · Spring haul | – | yours 3 km",
    ],
    [
      "a ladder from -1e308 to 1e308",
      readSummary({ ...summary, company: { ...company, rank: { ...company.rank, ladder: { metric: "jobs", value: -1e308, next: { name: "Boss", min: 1e308 } } } } }),
      true,
      "This month | 3 412 km | 9 deliveries · 48 210 km in all",
      "Nordlicht Logistics | Senior driver | ",
    ],
    // And the same given straight to the tiles.
    [
      "a goal done below nothing, unread",
      { ...summary, company: { ...company, goal: { title: "Spring haul", done: -5, target: 10, yours: 1e308, metric: "km" } } },
      true,
      "This month | 3 412 km | 9 deliveries · 48 210 km in all",
      "Company goal · Spring haul | – | ",
    ],
    ["a next rank without its km", readSummary({ ...summary, company: { ...company, rank: { current: "Senior driver", next: { name: "Convoy lead" }, kmInCompany: 15400 } } }), true, "This month | 3 412 km | 9 deliveries · 48 210 km in all", "Nordlicht Logistics | Senior driver | 15 400 km for the company"],
    ["a rank without its figures", readSummary({ ...summary, company: { ...company, rank: { current: null, ladder: {} } } }), true, "This month | 3 412 km | 9 deliveries · 48 210 km in all", "Nordlicht Logistics | No rank yet | "],
    ["a company without a name or rank", readSummary({ ...summary, company: { slug: "nordlicht" } }), true, "This month | 3 412 km | 9 deliveries · 48 210 km in all", "Company | No rank yet | "],
  ])("%s", (_name, value, linked, month, companyTile) => {
    const { unmount } = render(<MonthTile summary={value} linked={linked} loading={false} />);
    expect(tile()).toBe(month);
    unmount();
    render(<CompanyTile summary={value} linked={linked} loading={false} />);
    expect(tile()).toBe(companyTile);
    if (linked && !value) expect(document.querySelector('[data-slot="skeleton"]')).toBeTruthy();
  });

  it("pulses the placeholder while the summary is asked for, and holds it still after a failure", () => {
    const pulsing = () => [...document.querySelectorAll('[data-slot="skeleton"]')].map((e) => e.classList.contains("animate-pulse"));
    const view = render(
      <>
        <MonthTile summary={null} linked loading />
        <CompanyTile summary={null} linked loading />
      </>,
    );
    expect(pulsing()).toEqual([true, true]);
    view.rerender(
      <>
        <MonthTile summary={null} linked loading={false} />
        <CompanyTile summary={null} linked loading={false} />
      </>,
    );
    expect(pulsing()).toEqual([false, false]);
  });

  it("fills the goal's bar to its share, and no further than full", () => {
    const goal = (done: number, target: number) => ({ ...summary, company: { ...company, goal: { title: "G", done, target, yours: 0, metric: "km" } } });
    for (const [done, target, now, shift] of [[41250, 50000, "83", "-17.5%"], [70000, 50000, "100", "0%"], [5, 0, "0", "-100%"], [0, 50000, "0", "-100%"]] as const) {
      render(<CompanyTile summary={goal(done, target)} linked loading={false} />);
      const bar = screen.getByRole("progressbar", { name: "Company goal" });
      expect([bar.getAttribute("aria-valuenow"), bar.getAttribute("aria-valuemax")]).toEqual([now, "100"]);
      expect((bar.firstElementChild as HTMLElement).style.transform).toBe(`translateX(${shift})`);
      cleanup();
    }
  });
});

describe("SendingTile", () => {
  const base: SendingState = {
    linked: true,
    queued: 0,
    last_result: null,
    last_rank_up: null,
    last_achievements: [],
    last_job_id: null,
    unreachable: false,
    last_error: null,
  };
  // Each line once: not the parts of a line that it holds.
  const lines = () =>
    [...document.querySelectorAll("section p, section span, section button")]
      .filter((e) => !e.parentElement?.closest("p"))
      .map((e) => text(e));

  it.each<[string, Partial<SendingState>, string[]]>([
    ["not linked", { linked: false }, ["Sending", "Nothing waiting", "Finished jobs are kept on this PC until you link your account."]],
    ["not linked with jobs waiting", { linked: false, queued: 2 }, ["Sending", "2 waiting", "Finished jobs are kept on this PC until you link your account."]],
    ["all sent", {}, ["Sending", "All sent", "Finished jobs are sent right away."]],
    [
      "waiting while unreachable",
      { queued: 3, unreachable: true, last_error: "Quobe did not answer." },
      ["Sending", "3 waiting", "Send now", "Kept on this PC and sent when Quobe can be reached.", "Can't reach Quobe right now. Jobs stay on this PC and go out once it answers."],
    ],
    [
      "the last upload's result and error",
      { queued: 1234, last_result: "Sent: Rotterdam to Hamburg", last_error: "The server refused the job." },
      ["Sending", "1234 waiting", "Send now", "Sent: Rotterdam to Hamburg", "The server refused the job."],
    ],
    [
      "a new rank and achievements",
      {
        last_result: "Sent: Rotterdam to Hamburg",
        last_job_id: "j-302",
        last_rank_up: { rank: "Road captain", previous: "Senior driver" },
        last_achievements: [
          { id: "a", title: "Night owl", description: "Deliver between 0:00 and 4:00" },
          { id: "b", title: "Heavy hauler", description: "Move 40 t" },
        ],
      },
      ["Sending", "All sent", "Sent: Rotterdam to Hamburg", "New rank: Road captain", "Night owl", "Heavy hauler", "View on Quobe"],
    ],
  ])("%s", (_name, change, expected) => {
    render(<SendingTile status={{ ...base, ...change }} busy={false} run={vi.fn()} />);
    expect(lines()).toEqual(expected);
    if (change.last_error && !change.unreachable) expect(text(screen.getByRole("alert"))).toBe(change.last_error);
    if (change.last_achievements) expect(screen.getByText("Night owl").closest("p")!.getAttribute("title")).toBe("Deliver between 0:00 and 4:00");
  });

  it("sends now through the runner, and not while busy", () => {
    const run = vi.fn();
    const view = render(<SendingTile status={{ ...base, queued: 2 }} busy={false} run={run} />);
    act(() => screen.getByRole("button", { name: "Send now" }).click());
    expect(run).toHaveBeenCalledWith("retry_uploads");
    view.rerender(<SendingTile status={{ ...base, queued: 2 }} busy run={run} />);
    expect((screen.getByRole("button", { name: "Send now" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("MiniMap", () => {
  const map: MapConfig = {
    tileUrl: "https://tiles.quobe.app/ats/{z}/{x}/{y}.png",
    bounds: { x1: -8192, x2: 8192, z1: -8192, z2: 8192 },
    tileSize: 256,
    maxZoom: 8,
  };
  // Reno at the origin; the truck stands east of it. American Truck Simulator: 20 m per unit.
  const cities = [{ name: "Reno", x: 0, z: 0 }];
  let listed = 0;

  function serveCities(list: unknown, delayMs = 0) {
    const fetch = vi.fn(
      () => new Promise<Response>((done) => setTimeout(() => done(new Response(JSON.stringify(list))), delayMs)),
    );
    vi.stubGlobal("fetch", fetch);
    // Each test its own address: the page keeps every list for its lifetime.
    listed += 1;
    return { fetch, url: `https://tiles.quobe.app/ats/cities-${listed}.json` };
  }

  function observeSizes() {
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly report: (entries: unknown[]) => void) {}
        observe() {
          setTimeout(() => this.report([{ contentRect: { width: 640, height: 160 } }]), 0);
        }
        disconnect() {}
      },
    );
  }

  const caption = () => text(document.querySelector("section > p"));
  const settle = () => act(() => new Promise((done) => setTimeout(done, 5)));

  it.each([
    ["in the city under 3 km", 149.5, false, "In Reno"],
    ["near it from 3 km", 150, false, "Near Reno · 3 km away"],
    ["near it in miles", 1609.344, true, "Near Reno · 20 mi away"],
    ["named up to 60 km", 3000, false, "Near Reno · 60 km away"],
    ["on the road beyond", 3001, false, "On the road"],
  ])("names the city %s", async (_name, x, miles, expected) => {
    observeSizes();
    const { url } = serveCities(cities);
    render(<MiniMap config={{ ...map, citiesUrl: url }} x={x} z={0} miles={miles} game="ats" />);
    expect(caption()).toBe("On the road");
    await settle();
    expect(caption()).toBe(expected);
    expect(screen.getByRole("region", { name: "Where you are" })).toBeTruthy();
    expect(document.querySelectorAll("img").length).toBeGreaterThan(0);
  });

  it.each<[string, Partial<MapConfig>, number | null]>([
    ["no tile address", { tileUrl: "" }, 0],
    ["a tile address it may not load", { tileUrl: "http://tiles.quobe.example/{z}/{x}/{y}.png" }, 0],
    ["a position that was not finite", {}, null],
  ])("draws nothing for %s", (_name, change, x) => {
    observeSizes();
    const { container } = render(<MiniMap config={{ ...map, ...change }} x={x} z={0} miles={false} game="ats" />);
    expect(container.innerHTML).toBe("");
  });

  it("places no tile before the strip has a width", () => {
    vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
    render(<MiniMap config={map} x={0} z={0} miles={false} game="ats" />);
    expect(document.querySelectorAll("img")).toHaveLength(0);
    expect(caption()).toBe("On the road");
  });

  it("drops a list that arrives after the address changed, and keeps its list without an address", async () => {
    observeSizes();
    const slow = serveCities([{ name: "Elko", x: 0, z: 0 }], 20);
    const view = render(<MiniMap config={{ ...map, citiesUrl: slow.url }} x={0} z={0} miles={false} game="ats" />);
    const fast = serveCities(cities);
    view.rerender(<MiniMap config={{ ...map, citiesUrl: fast.url }} x={0} z={0} miles={false} game="ats" />);
    await settle();
    expect(caption()).toBe("In Reno");
    await act(() => new Promise((done) => setTimeout(done, 30)));
    expect(caption()).toBe("In Reno");
    const none = serveCities([]);
    view.rerender(<MiniMap config={{ ...map, citiesUrl: undefined }} x={0} z={0} miles={false} game="ats" />);
    await settle();
    expect(caption()).toBe("In Reno");
    expect(none.fetch).not.toHaveBeenCalled();
  });
});
