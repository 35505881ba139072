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
    // Figures that their kind of figure cannot be are read as none.
    ["a month of figures past any driver", { ...summary, month: { km: 1e308, jobs: -1 }, allTime: { km: -1e308 } }, (read) => [read.month, read.allTime], [{ km: null, jobs: null }, { km: null }]],
    ["a month at the largest figures", { ...summary, month: { km: 99_999_999, jobs: 99_999_999 } }, (read) => read.month, { km: 99_999_999, jobs: 99_999_999 }],
    [
      "a ladder from -1e308 to 1e308",
      { ...summary, company: { ...summary.company!, rank: { ...summary.company!.rank, ladder: { metric: "jobs", value: -1e308, next: { name: "Boss", min: 1e308 } } } } },
      (read) => read.company!.rank!.ladder,
      { metric: "jobs", value: null, next: { name: "Boss", min: null } },
    ],
    [
      "a rank's km past any driver",
      { ...summary, company: { ...summary.company!, rank: { current: "Driver", next: { name: "Boss", minKm: 1e308 }, kmInCompany: -1 } } },
      (read) => read.company!.rank,
      { current: "Driver", next: { name: "Boss", minKm: null }, kmInCompany: null, ladder: null },
    ],
    [
      "a goal done below nothing, and a driver's part past any",
      { ...summary, company: { ...summary.company!, goal: { title: "G", done: -5, target: 10, yours: 1e308, metric: "km" } } },
      (read) => read.company!.goal,
      { title: "G", done: null, target: 10, yours: null, metric: "km" },
    ],
    [
      "jobs by the fraction, and a count past any",
      { ...summary, company: { ...summary.company!, goal: { title: "G", done: 2.5, target: 1e9, yours: 1, metric: "jobs" } } },
      (read) => read.company!.goal,
      { title: "G", done: 2.5, target: null, yours: 1, metric: "jobs" },
    ],
  ])("reads %s", (_name, raw, part, expected) => {
    expect(part(readSummary(raw)!)).toEqual(expected);
  });

  it.each<[string, unknown, string | null]>([
    ["a time text", "2024-03-01T12:00:00Z", "2024-03-01T12:00:00Z"],
    ["a time text with a zone", "2024-03-01T12:00:00.250+01:00", "2024-03-01T12:00:00.250+01:00"],
    ["seconds since 1970", 1_709_251_200, null],
    ["milliseconds since 1970", 1_709_251_200_000, null],
    ["the text 0", "0", null],
    ["seconds as a text", "1709251200", null],
    ["a date in words", "1 March 2024", null],
    ["a day that is none", "2024-02-30T12:00:00Z", null],
  ])("reads a job's finishing time given as %s", (_name, finishedAt, expected) => {
    expect(readSummary({ ...summary, recent: [{ ...summary.recent![0], finishedAt }] })!.recent![0].finishedAt).toBe(expected);
  });

  it("reads a job's figures past any job as none", () => {
    const read = readSummary({ ...summary, recent: [{ ...summary.recent![1], drivenKm: 1e308, income: -1e308, passengers: 1e308 }] })!;
    expect(read.recent![0]).toMatchObject({ drivenKm: null, income: null, passengers: null });
    // A loss is a job's income too.
    expect(readSummary({ ...summary, recent: [{ ...summary.recent![1], income: -2500 }] })!.recent![0].income).toBe(-2500);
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
