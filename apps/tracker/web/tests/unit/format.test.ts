import { describe, expect, it } from "vitest";
import {
  cargoLines,
  formatCount,
  formatDay,
  formatDistance,
  formatGallons,
  formatKm,
  formatKmh,
  formatLitres,
  formatMetric,
  formatMiles,
  formatMoney,
  formatMph,
  formatNumber,
  formatPassengers,
  formatPercent,
  fuelEconomy,
} from "../../src/lib/format";
import type { JobInfo } from "../../src/lib/types";

describe("formatNumber", () => {
  it.each([
    [12345.6, "12 346"],
    [999, "999"],
    [1000, "1 000"],
    [-1234, "-1 234"],
    [1234567, "1 234 567"],
    [12345.4, "12 345"],
    // Halves go away from zero, not to the even neighbour.
    [0.5, "1"],
    [2.5, "3"],
    [-2.5, "-3"],
    [-0.5, "-1"],
    // Whatever rounds to zero is written without a sign.
    [0, "0"],
    [-0, "0"],
    [-0.4, "0"],
  ])("%d gives %s", (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });

  it("separates groups with a plain space, not a narrow or non-breaking one", () => {
    expect(formatNumber(1234567)).toMatch(/^1 234 567$/);
    expect(formatNumber(1234567)).not.toMatch(/[\u00a0\u202f]/);
  });
});

describe("units", () => {
  it.each([
    ["formatKm", formatKm(1204), "1 204 km"],
    ["formatKm of a small negative", formatKm(-0.2), "0 km"],
    ["formatMiles", formatMiles(1609.344), "1 000 mi"],
    ["formatMiles rounds", formatMiles(100), "62 mi"],
    ["formatDistance in miles", formatDistance(100, "mi"), "62 mi"],
    ["formatDistance in km", formatDistance(100, "km"), "100 km"],
    ["formatDistance without a unit", formatDistance(100, undefined), "100 km"],
    ["formatDistance with another unit", formatDistance(100, "MI"), "100 km"],
    ["formatMph", formatMph(100), "62 mph"],
    ["formatKmh", formatKmh(1234.5), "1 235 km/h"],
    ["formatMoney in Europe", formatMoney(12500, "ets2"), "€ 12 500"],
    ["formatMoney in America", formatMoney(3200, "ats"), "$ 3 200"],
    ["formatMoney without a game", formatMoney(100, undefined), "€ 100"],
    ["formatMoney with no game", formatMoney(100, null), "€ 100"],
    ["formatMoney of a loss", formatMoney(-1234.5, "ats"), "$ -1 235"],
    ["formatPercent with a decimal", formatPercent(0.035), "3.5 %"],
    ["formatPercent whole", formatPercent(0.1), "10 %"],
    ["formatPercent rounds to one decimal", formatPercent(0.12345), "12.3 %"],
    ["formatPercent of nothing", formatPercent(0), "0 %"],
    ["formatPercent of a tiny negative", formatPercent(-0.0004), "0 %"],
    ["formatPercent of a hair above the whole", formatPercent(1.0004), "100 %"],
    ["formatLitres below 100", formatLitres(7), "7.0 l"],
    ["formatLitres picks the branch before rounding", formatLitres(99.96), "100.0 l"],
    ["formatLitres from 100", formatLitres(100), "100 l"],
    ["formatLitres grouped", formatLitres(1234.6), "1 235 l"],
    ["formatGallons below 100", formatGallons(37.85411784), "10.0 gal"],
    ["formatGallons from 100", formatGallons(757.0823568), "200 gal"],
    ["formatGallons grouped", formatGallons(3785.411784), "1 000 gal"],
    ["formatPassengers of one", formatPassengers(1), "1 passenger"],
    ["formatPassengers of none", formatPassengers(0), "0 passengers"],
    ["formatPassengers grouped", formatPassengers(1200), "1 200 passengers"],
    ["formatMetric in km", formatMetric(1204, "km", "km"), "1 204 km"],
    ["formatMetric in miles", formatMetric(1609.344, "km", "mi"), "1 000 mi"],
    ["formatMetric of one job", formatMetric(1, "jobs", "km"), "1 job"],
    ["formatMetric of jobs", formatMetric(12, "jobs", "km"), "12 jobs"],
    ["formatMetric of no jobs", formatMetric(0, "jobs", "mi"), "0 jobs"],
    ["formatMetric of another metric", formatMetric(12345, "xp", "mi"), "12 345"],
    ["formatCount, not grouped", formatCount(1234), "1234"],
    ["formatCount rounds", formatCount(2.5), "3"],
    ["formatCount of a small negative", formatCount(-0.4), "0"],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("a figure that is missing or cannot be computed", () => {
  // As the web service may leave a key out (undefined), send null, or a division may give
  // not-a-number: each formatter writes the dash alone, never "NaN", a unit or a currency.
  const missing = [undefined, null, Number.NaN, Number.POSITIVE_INFINITY];
  it.each<[string, (value: number | null | undefined) => string]>([
    ["formatNumber", formatNumber],
    ["formatKm", formatKm],
    ["formatMiles", formatMiles],
    ["formatDistance in km", (value) => formatDistance(value, "km")],
    ["formatDistance in miles", (value) => formatDistance(value, "mi")],
    ["formatMph", formatMph],
    ["formatKmh", formatKmh],
    ["formatMoney", (value) => formatMoney(value, "ats")],
    ["formatPercent", formatPercent],
    ["formatLitres", formatLitres],
    ["formatGallons", formatGallons],
    ["formatPassengers", formatPassengers],
    ["formatMetric of km", (value) => formatMetric(value, "km", "mi")],
    ["formatMetric of jobs", (value) => formatMetric(value, "jobs", "km")],
    ["formatCount", formatCount],
  ])("%s gives a dash", (_name, format) => {
    expect(missing.map(format)).toEqual(["–", "–", "–", "–"]);
  });
});

describe("a figure beyond what its kind of figure can be", () => {
  // Each formatter's largest figure (eight digits; a speed, a volume a few less), written whole,
  // and what lies beyond it, given a dash: the first figure too large, what the web service has
  // sent (1e308, -1e308), a game's float at its largest (3.4e38), and, where a figure cannot be
  // negative, what would be written below zero.
  it.each<[string, (value: number) => string, number, string, number[]]>([
    ["formatNumber", formatNumber, -99_999_999.4, "-99 999 999", [1e8, -1e8, 1e308, -1e308]],
    ["formatKm", formatKm, 99_999_999.4, "99 999 999 km", [1e8, 1e308, 3.4e38, -0.5, -5, -1e308]],
    ["formatMiles", formatMiles, 99_999_999, "62 137 119 mi", [1e8, 1e308, -1]],
    ["formatDistance", (km) => formatDistance(km, "km"), 0, "0 km", [1e308, -1]],
    ["formatKmh", formatKmh, 9_999, "9 999 km/h", [10_000, 3.4e38, -1]],
    ["formatMph", formatMph, 9_999, "6 213 mph", [10_000, 3.4e38, -1]],
    ["formatMoney", (amount) => formatMoney(amount, "ats"), -99_999_999, "$ -99 999 999", [1e8, -1e8, 1e308, -1e308]],
    ["formatPercent", formatPercent, 1, "100 %", [1.0005, -0.0005, -0.5, 1.5, 7, 1e308]],
    ["formatLitres", formatLitres, 999_999, "999 999 l", [1e6, 3.4e38, -0.05, -1]],
    ["formatGallons", formatGallons, 999_999, "264 172 gal", [1e6, -1]],
    ["formatPassengers", formatPassengers, 99_999_999, "99 999 999 passengers", [1e8, 1e308, -1]],
    ["formatCount", formatCount, 99_999_999, "99999999", [1e8, 1e308, -0.5, -1]],
    ["formatMetric of km", (value) => formatMetric(value, "km", "mi"), 99_999_999, "62 137 119 mi", [1e8, -5]],
    ["formatMetric of jobs", (value) => formatMetric(value, "jobs", "km"), 99_999_999, "99 999 999 jobs", [1e8, -5]],
    ["formatMetric of another metric", (value) => formatMetric(value, "convoys", "km"), 99_999_999, "99 999 999", [1e8, -5]],
  ])("%s", (_name, format, largest, text, beyond) => {
    expect(format(largest)).toBe(text);
    expect(beyond.map(format)).toEqual(beyond.map(() => "–"));
  });
});

describe("fuelEconomy", () => {
  it("gives both units with one decimal", () => {
    expect(fuelEconomy(30, 400)).toEqual({ litresPer100Km: "7.5 l/100 km", mpg: "31.4 mpg" });
  });

  it("keeps the en-GB thousands separator in one-decimal figures", () => {
    expect(fuelEconomy(30, 1)?.litresPer100Km).toBe("3,000.0 l/100 km");
  });

  it.each([
    ["under 1 km", 30, 0.5],
    ["no fuel", 0, 400],
    ["negative fuel", -1, 400],
    ["no litres", null, 400],
    ["no distance", 30, null],
    ["litres not a number", Number.NaN, 400],
    ["distance not a number", 30, Number.NaN],
    ["litres past any tank", 3.4e38, 400],
    ["a distance past any road", 30, 1e308],
    ["a consumption past any engine", 100_000, 1],
    ["a mileage past any engine", 0.01, 100_000],
  ])("is null with %s", (_name, litres, km) => {
    expect(fuelEconomy(litres, km)).toBeNull();
  });
});

describe("cargoLines", () => {
  const job = (over: Partial<JobInfo>) => ({ kind: "cargo" as const, cargo: "Steel coils", cargo_mass_kg: 0, ...over });

  it.each([
    ["a coach route with its count", job({ kind: "passengers", passengers: 30 }), ["Coach route", "30 passengers"]],
    ["a coach route with one passenger", job({ kind: "passengers", passengers: 1 }), ["Coach route", "1 passenger"]],
    ["a coach route without a count", job({ kind: "passengers" }), ["Coach route", "Passengers"]],
    ["a car job", job({ kind: "car", cargo: "Scout" }), ["Delivery by car", "Scout"]],
    ["a car job without a name", job({ kind: "car", cargo: "" }), ["Delivery by car"]],
    ["cargo with its mass", job({ cargo_mass_kg: 18500 }), ["Steel coils, 18.5 t"]],
    ["cargo of whole tonnes", job({ cargo_mass_kg: 40000 }), ["Steel coils, 40 t"]],
    ["cargo of no mass", job({ cargo_mass_kg: 0 }), ["Steel coils"]],
    ["cargo of unknown mass", job({ cargo_mass_kg: null }), ["Steel coils"]],
    ["cargo of a mass past any load", job({ cargo_mass_kg: 3.4e38 }), ["Steel coils"]],
    ["cargo of a negative mass", job({ cargo_mass_kg: -18500 }), ["Steel coils"]],
    ["a coach route of a count past any coach", job({ kind: "passengers", passengers: 1e308 }), ["Coach route", "Passengers"]],
  ])("%s", (_name, input, lines) => {
    expect(cargoLines(input)).toEqual(lines);
  });
});

describe("formatDay", () => {
  // The tests run in Europe/London (vitest.config.ts): GMT in winter, BST from the end of March.
  it.each([
    ["a time earlier today", "2025-03-05T09:05:00Z", "2025-03-05T15:00:00Z", "Today, 09:05"],
    ["a time later today", "2025-03-05T23:00:00Z", "2025-03-05T15:00:00Z", "Today, 23:00"],
    ["just after midnight", "2025-03-05T00:30:00Z", "2025-03-05T15:00:00Z", "Today, 00:30"],
    ["late yesterday, an hour ago", "2025-03-04T23:30:00Z", "2025-03-05T00:30:00Z", "Yesterday, 23:30"],
    ["two days back", "2025-03-03T12:00:00Z", "2025-03-05T15:00:00Z", "3 Mar"],
    ["tomorrow", "2025-03-06T10:00:00Z", "2025-03-05T15:00:00Z", "6 Mar"],
    ["last year, without the year", "2024-03-05T10:00:00Z", "2025-03-05T15:00:00Z", "5 Mar"],
    ["in local summer time", "2025-06-10T08:05:00Z", "2025-06-10T12:00:00Z", "Today, 09:05"],
    // A 23-hour day (clocks forward) is still one day.
    ["across the spring change", "2025-03-30T00:30:00Z", "2025-03-31T00:30:00+01:00", "Yesterday, 00:30"],
    // A 25-hour day (clocks back) does not push two days to three.
    ["across the autumn change", "2025-10-25T12:00:00+01:00", "2025-10-27T12:00:00Z", "25 Oct"],
    // The forms a time text comes in.
    ["without seconds", "2025-03-05T09:05Z", "2025-03-05T15:00:00Z", "Today, 09:05"],
    ["with a space for the T", "2025-03-05 09:05:00Z", "2025-03-05T15:00:00Z", "Today, 09:05"],
    ["with fractions of a second", "2025-03-05T09:05:00.123456Z", "2025-03-05T15:00:00Z", "Today, 09:05"],
    ["with another zone", "2025-03-05T10:05:00+01:00", "2025-03-05T15:00:00Z", "Today, 09:05"],
    ["in local time", "2025-03-05T09:05:00", "2025-03-05T15:00:00Z", "Today, 09:05"],
  ])("%s", (_name, time, now, text) => {
    expect(formatDay(time, now)).toBe(text);
  });

  it("takes milliseconds as well as text", () => {
    expect(formatDay(Date.parse("2025-03-05T09:05:00Z"), Date.parse("2025-03-05T15:00:00Z"))).toBe("Today, 09:05");
  });

  it("measures against the current time when none is given", () => {
    expect(formatDay(Date.now())).toMatch(/^Today, \d\d:\d\d$/);
  });

  it.each<[string, string | number | null | undefined]>([
    ["a time it cannot read", "not a time"],
    ["no time", null],
    ["a missing time", undefined],
    ["an empty time", ""],
    ["a time of not-a-number", Number.NaN],
    // What Date would read as some day, though no time text: the year 2000, 2001, a day of 1970.
    ["the text 0", "0"],
    ["the text 1", "1"],
    ["seconds as a text", "1709251200"],
    ["a date in words", "March 1, 2024"],
    ["a day without its time", "2024-03-01"],
    ["a day that is none", "2024-02-30T10:00:00Z"],
    ["an hour that is none", "2024-03-01T24:00:00Z"],
    ["a month that is none", "2024-13-01T10:00:00Z"],
    ["a time with spaces around it", " 2024-03-01T10:00:00Z "],
    ["a placeholder for no time", "1970-01-01T00:00:00Z"],
    ["no milliseconds at all", 0],
    ["seconds taken for milliseconds", 1_709_251_200],
    ["milliseconds past any date", 1e308],
  ])("gives the empty text for %s, not a day it does not mean", (_name, time) => {
    expect(formatDay(time, "2025-03-05T15:00:00Z")).toBe("");
  });
});
