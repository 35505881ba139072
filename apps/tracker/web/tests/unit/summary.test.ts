import { describe, expect, it } from "vitest";
import { readSummary } from "../../src/lib/summary";
import type { Summary } from "../../src/lib/types";
import { summary } from "../browser/fixtures";

describe("readSummary", () => {
  it("keeps a summary as the web service means it", () => {
    // What it leaves out reads as none, and so does an empty text (the cargo of a coach route).
    const company = summary.company!;
    expect(readSummary(summary)).toEqual({
      ...summary,
      company: { ...company, goal: null, rank: { ...company.rank, ladder: null } },
      recent: summary.recent!.map((job) => ({ ...job, cargo: job.cargo || null })),
    });
    expect(readSummary({ ...summary, company: { ...summary.company!, goal: { title: "G", done: 1, target: 2, yours: 0, metric: "km" } } })!.company!.goal).toEqual({
      title: "G",
      done: 1,
      target: 2,
      yours: 0,
      metric: "km",
    });
  });

  it("is null while the tracker is not linked", () => {
    expect(readSummary(null)).toBeNull();
  });

  // Each case: the summary as it came, and what a page gets of the part that differs.
  it.each<[string, unknown, (read: Summary) => unknown, unknown]>([
    ["no summary object at all", "linked", (read) => [read.driver, read.month, read.allTime, read.company, read.recent], [{ id: null, name: null, unit: null }, { km: null, jobs: null }, { km: null }, null, []]],
    ["a driver without fields", { ...summary, driver: {} }, (read) => read.driver, { id: null, name: null, unit: null }],
    ["a driver's name that is an object", { ...summary, driver: { id: 7, name: { first: "Marta" }, unit: 3 } }, (read) => read.driver, { id: 7, name: null, unit: null }],
    ["a month of texts", { ...summary, month: { km: "3412", jobs: Number.NaN } }, (read) => read.month, { km: null, jobs: null }],
    ["a month that is a list", { ...summary, month: [3412, 9] }, (read) => read.month, { km: null, jobs: null }],
    ["a company's name that is an object", { ...summary, company: { ...summary.company!, name: { text: "Nordlicht" } } }, (read) => read.company!.name, null],
    ["a company without a rank", { ...summary, company: { name: "Nordlicht", slug: 12 } }, (read) => read.company, { name: "Nordlicht", slug: 12, rank: null, goal: null }],
    [
      "a rank's next step without its figure, and no km",
      { ...summary, company: { ...summary.company!, rank: { current: ["Driver"], next: { name: "Convoy lead" } } } },
      (read) => read.company!.rank,
      { current: null, next: { name: "Convoy lead", minKm: null }, kmInCompany: null, ladder: null },
    ],
    [
      "a ladder and a goal without their figures",
      { ...summary, company: { ...summary.company!, rank: { ...summary.company!.rank, ladder: { next: { min: "10" } } }, goal: {} } },
      (read) => [read.company!.rank!.ladder, read.company!.goal],
      [
        { metric: null, value: null, next: { name: null, min: null } },
        { title: null, done: null, target: null, yours: null, metric: null },
      ],
    ],
    ["a list that is no list", { ...summary, recent: { "j-1": summary.recent![0] } }, (read) => read.recent, []],
  ])("reads %s", (_name, raw, part, expected) => {
    expect(part(readSummary(raw)!)).toEqual(expected);
  });

  it("lists the jobs it can show, with what is missing or of another type as null", () => {
    const [first] = summary.recent!;
    const read = readSummary({
      ...summary,
      recent: [
        null,
        {},
        { id: "j-1", status: "delivered", game: "ets2" },
        "j-2",
        { ...first, finishedAt: null, drivenKm: "482", income: null, flag: { notes: ["Too fast", 3], next: null } },
        { sourceCity: "Reno", id: { value: 1 }, multiplayer: "yes", passengers: Number.POSITIVE_INFINITY, kind: 2 },
      ],
    })!;
    expect(read.recent).toEqual([
      { ...first, finishedAt: null, drivenKm: null, income: null, flag: { notes: ["Too fast"], next: "", fix: null } },
      {
        id: null,
        sourceCity: "Reno",
        destCity: null,
        game: null,
        kind: null,
        passengers: null,
        cargo: null,
        multiplayer: false,
        finishedAt: null,
        drivenKm: null,
        income: null,
        status: null,
        flag: null,
      },
    ]);
  });
});
