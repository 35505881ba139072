import { describe, expect, it } from "vitest";
import { durationText, PaceEstimator } from "../../src/main/pace";

describe("durationText", () => {
  it.each([
    [0, "1 min"],
    [0.2 / 60, "1 min"],
    [1 / 60, "1 min"],
    [59.4 / 60, "59 min"],
    [59.6 / 60, "1 h"],
    [1.5, "1 h 30 min"],
    [2 + 0.4 / 60, "2 h"],
    [4 + 59 / 60, "4 h 59 min"],
    [4 + 59.6 / 60, "5 h"],
    [354 / 60, "5 h"],
    [26.25, "26 h"],
  ])("%f hours read as %s", (hours, text) => {
    expect(durationText(hours)).toBe(text);
  });
});

// Drives an estimator with a clock the test moves: each step is (seconds since the start, driven
// km, paused), and the result is the pace after each step.
function drive(steps: [number, number | null, boolean?][], key = "Rotterdam|Hamburg|482") {
  let now = 1_700_000_000_000;
  const start = now;
  const pace = new PaceEstimator(() => now);
  return steps.map(([seconds, km, paused]) => {
    now = start + seconds * 1000;
    return pace.observe(key, km, paused ?? false);
  });
}

describe("PaceEstimator", () => {
  it("gives no pace until the samples span 90 s", () => {
    expect(drive([[0, 10], [60, 11], [89.9, 11.4], [90, 11.5]])).toEqual([null, null, null, 60]);
  });

  it("gives no pace while the truck has not gone beyond the oldest sample", () => {
    expect(drive([[0, 10], [100, 9.5], [200, 10], [300, 12]])).toEqual([null, null, null, 24]);
  });

  it("keeps only the last ten minutes, but always two samples", () => {
    // 60 km/h for ten minutes, then a crawl: the pace falls as the old samples leave the window.
    expect(drive([[0, 0], [300, 5], [600, 10], [900, 10.5], [1200, 11]])).toEqual([null, 60, 60, 33, 6]);
    // After a long gap the two samples left are the last two, however old the first is.
    expect(drive([[0, 0], [3600, 80], [3690, 81.5]])).toEqual([null, 80, 60]);
  });

  it("starts over for a new job at once", () => {
    let now = 0;
    const pace = new PaceEstimator(() => now);
    pace.observe("A|B|100", 0, false);
    now = 120_000;
    expect(pace.observe("A|B|100", 2, false)).toBe(60);
    expect(pace.observe("B|C|200", 2, false)).toBeNull();
    now = 180_000;
    expect(pace.observe("B|C|200", 3, false)).toBeNull();
    now = 210_000;
    expect(pace.observe("B|C|200", 3.5, false)).toBe(60);
  });

  it("leaves a pause out of the driving time and keeps its pace through it", () => {
    const paces = drive([
      [0, 0],
      [60, 1],
      // Paused a second later for ten minutes: no new sample, and the pace stays as it was.
      [61, 1, true],
      [661, 1, false],
      // 1.5 km in 90 s of driving: 60 km/h, as if the pause had not been.
      [691, 1.5],
    ]);
    expect(paces).toEqual([null, null, null, null, 60]);
  });

  it("moves the samples by the time since the newest one when a pause begins", () => {
    // Sampled at 0 s and 60 s, paused at 100 s: the samples move 40 s on, to 40 s and 100 s.
    // Driving on at once, the sample at 170 s spans 130 s from the oldest.
    const paces = drive([[0, 0], [60, 1], [100, 1, true], [100, 1], [170, 2.6]]);
    expect(paces[4]).toBeCloseTo((2.6 / 130) * 3600, 10);
  });

  it("keeps the pace it had while paused", () => {
    expect(drive([[0, 0], [90, 1.5], [95, 1.5, true], [400, 1.5, true]])).toEqual([null, 60, 60, 60]);
  });

  it("gives no pace when the driven km fall below the oldest sample", () => {
    // A jump back (a job taken over from a save): nothing driven since the oldest sample counts.
    expect(drive([[0, 50], [100, 52], [200, 3], [300, 4]])).toEqual([null, 72, null, null]);
  });

  it("adds nothing for a drawing with the same values", () => {
    let now = 0;
    const pace = new PaceEstimator(() => now);
    pace.observe("A|B|100", 0, false);
    now = 90_000;
    expect(pace.observe("A|B|100", 1.5, false)).toBe(60);
    // The same values again later, as when something else on the page changed: no new sample,
    // so the pace does not drop as if the truck had stood still.
    now = 500_000;
    expect(pace.observe("A|B|100", 1.5, false)).toBe(60);
    now = 590_000;
    expect(pace.observe("A|B|100", 3, false)).toBeCloseTo((3 / 590) * 3600, 10);
  });

  it("takes no sample without a driven distance", () => {
    expect(drive([[0, null], [60, 0], [120, null], [150, 1]])).toEqual([null, null, null, 40]);
  });
});
