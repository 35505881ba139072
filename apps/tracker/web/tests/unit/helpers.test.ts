import { describe, expect, it } from "vitest";
import { formatDownload, isOpenableUrl, isTracking, sitePath } from "../../src/lib/site";
import type { JobInfo, TestingInfo, UpdateInfo } from "../../src/lib/types";
import { joinGameNames } from "../../src/main/plugin";
import { relativeTime, testingLine, updateStateText } from "../../src/main/SettingsPage";

describe("formatDownload", () => {
  it.each([
    [5_250_000, 12_000_000, "5.3 of 12.0 MB"],
    [5_250_000, null, "5.3 MB"],
    [5_250_000, 0, "5.3 MB"],
    [0, 1_000, "0.0 of 0.0 MB"],
    [123_456_789, 200_000_000, "123.5 of 200.0 MB"],
  ])("%d of %s bytes gives %s", (downloaded, total, text) => {
    expect(formatDownload(downloaded, total)).toBe(text);
  });
});

describe("isTracking", () => {
  it.each([
    [null, false],
    [{ source_city: "Rotterdam" } as JobInfo, true],
  ])("with current_job %o: %s", (job, tracking) => {
    expect(isTracking({ current_job: job })).toBe(tracking);
  });
});

describe("sitePath", () => {
  it.each([
    ["/jobs/", "j-301", "/jobs/j-301"],
    ["/driver/", 42, "/driver/42"],
    ["/jobs/", "../admin", "/jobs/..%2Fadmin"],
    ["/vtc/", "nord licht?x=1#top", "/vtc/nord%20licht%3Fx%3D1%23top"],
    ["/vtc/", "//evil.example", "/vtc/%2F%2Fevil.example"],
    ["/driver/", "Łódź", "/driver/%C5%81%C3%B3d%C5%BA"],
  ])("%s + %s gives %s", (prefix, value, path) => {
    expect(sitePath(prefix, value)).toBe(path);
  });
});

describe("isOpenableUrl", () => {
  it.each([
    ["https://quobe.app/link?code=QK7", true],
    ["HTTPS://QUOBE.APP/link", true],
    ["http://quobe.app/link", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["//quobe.app/link", false],
    ["quobe.app/link", false],
    ["", false],
  ])("%s: %s", (url, openable) => {
    expect(isOpenableUrl(url)).toBe(openable);
  });
});

describe("relativeTime", () => {
  const now = Date.parse("2025-03-07T12:00:00Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [0, "just now"],
    [59, "just now"],
    [60, "1 min ago"],
    [89, "1 min ago"],
    [90, "2 min ago"],
    [3599, "60 min ago"],
    [3600, "1 h ago"],
    [5399, "1 h ago"],
    [5400, "2 h ago"],
    [86399, "24 h ago"],
    [86400, "6 Mar"],
    [-3600, "just now"],
  ])("%d s ago gives %s", (seconds, text) => {
    expect(relativeTime(ago(seconds), now)).toBe(text);
  });

  it("gives nothing for a time it cannot read", () => {
    expect(relativeTime("yesterday", now)).toBe("");
  });
});

describe("updateStateText", () => {
  const info = (change: object) => ({ current_version: "0.7.1", ...change }) as UpdateInfo;
  it.each([
    [info({ state: "idle" }), "Quobe looks for new versions by itself and asks before installing one."],
    [info({ state: "checking" }), "Looking for a new version…"],
    [info({ state: "up_to_date" }), "That's the newest version."],
    [info({ state: "available", version: "0.8.0", notes: null }), "Version 0.8.0 is ready to install."],
    [info({ state: "downloading", downloaded: 5_250_000, total: null }), "Downloading 5.3 MB…"],
    [info({ state: "installing" }), "Installing. Quobe restarts in a moment."],
    [info({ state: "failed", message: "x" }), "The last attempt didn't work."],
    [null, ""],
  ])("%o", (update, text) => {
    expect(updateStateText(update)).toBe(text);
  });
});

describe("testingLine", () => {
  const now = Date.parse("2025-03-07T12:00:00Z");
  const testing = (change: Partial<TestingInfo>): TestingInfo => ({
    on: true,
    queued: 0,
    last_sent_at: null,
    problem: null,
    ...change,
  });
  it.each([
    [testing({ problem: "it answered 503", queued: 0 }), "Testing site: it answered 503."],
    [testing({ problem: "it answered 503", queued: 1 }), "Testing site: it answered 503. 1 job waits here for up to 3 days."],
    [testing({ problem: "timed out", queued: 1234 }), "Testing site: timed out. 1234 jobs wait here for up to 3 days."],
    // A problem wins over the last sending.
    [testing({ problem: "timed out", last_sent_at: "2025-03-07T11:59:30Z" }), "Testing site: timed out."],
    [testing({ last_sent_at: "2025-03-07T11:30:00Z" }), "Testing site: last sent 30 min ago."],
    // A time that cannot be read is left out.
    [testing({ last_sent_at: "a while ago" }), "Testing site: last sent."],
    [testing({}), "Testing site: nothing sent yet."],
    [testing({ on: false, problem: "timed out", queued: 2 }), "Off: nothing goes to the testing site."],
  ])("%o", (info, line) => {
    expect(testingLine(info, now)).toBe(line);
  });
});

describe("joinGameNames", () => {
  it.each([
    [[], ""],
    [["Euro Truck Simulator 2"], "Euro Truck Simulator 2"],
    [["Euro Truck Simulator 2", "American Truck Simulator"], "Euro Truck Simulator 2 and American Truck Simulator"],
  ])("%o", (names, text) => {
    expect(joinGameNames(names.map((name) => ({ name })))).toBe(text);
  });
});
