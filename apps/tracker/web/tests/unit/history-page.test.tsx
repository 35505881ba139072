// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatDay } from "../../src/lib/format";
import { readSummary } from "../../src/lib/summary";
import type { Summary } from "../../src/lib/types";
import { HistoryPage } from "../../src/main/HistoryPage";
import { linked, summary } from "../browser/fixtures";

// Each drawing of a row writes its day once: the count of calls is the count of rows drawn.
vi.mock("../../src/lib/format", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../src/lib/format")>();
  return { ...actual, formatDay: vi.fn(actual.formatDay) };
});

/** The web service's summary with `count` jobs, the one at `changed` with another income. */
function manyJobs(count: number, changed = -1) {
  const [first] = summary.recent!;
  return {
    ...summary,
    recent: Array.from({ length: count }, (_, i) => ({ ...first, id: `j-${i}`, income: i === changed ? 1 : 100 + i })),
  };
}

// The list asks for more rows through an IntersectionObserver on an element after its last row.
let observers: { callback: IntersectionObserverCallback; target: Element | null; live: boolean }[] = [];

beforeEach(() => {
  observers = [];
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      private readonly entry: (typeof observers)[number];
      constructor(callback: IntersectionObserverCallback) {
        this.entry = { callback, target: null, live: true };
        observers.push(this.entry);
      }
      observe(target: Element) {
        this.entry.target = target;
      }
      disconnect() {
        this.entry.live = false;
      }
    },
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

/** The end of the list comes near the view. */
function scrollNearEnd() {
  const observer = observers.filter((o) => o.live).at(-1)!;
  act(() => observer.callback([{ isIntersecting: true, target: observer.target } as IntersectionObserverEntry], {} as IntersectionObserver));
}

const page = (read: Summary | null) => (
  <HistoryPage status={linked} summary={{ summary: read, error: null, loading: false, refresh: vi.fn() }} busy={false} run={vi.fn()} />
);
const rows = () => document.querySelectorAll("section ul > li").length;

describe("a long history", () => {
  // jsdom takes its time over a hundred rows on a busy machine.
  it("draws its first rows, then more as the end of the list comes near, and stops at its end", { timeout: 20_000 }, () => {
    render(page(readSummary(manyJobs(100))));
    expect(rows()).toBe(40);
    scrollNearEnd();
    expect(rows()).toBe(80);
    scrollNearEnd();
    expect(rows()).toBe(100);
    // All drawn: nothing is left to ask for.
    expect(observers.filter((o) => o.live)).toEqual([]);
  });

  it("draws again, on a refresh, only the rows whose job changed", { timeout: 20_000 }, () => {
    const view = render(page(readSummary(manyJobs(100))));
    scrollNearEnd();
    vi.mocked(formatDay).mockClear();
    // Every job comes anew from the web service; one of them changed.
    view.rerender(page(readSummary(manyJobs(100, 7))));
    expect(vi.mocked(formatDay)).toHaveBeenCalledTimes(1);
    expect(document.querySelectorAll("section ul > li")[7].textContent).toContain("€ 1");
    // The same list again draws none, and keeps how far it was drawn.
    vi.mocked(formatDay).mockClear();
    view.rerender(page(readSummary(manyJobs(100, 7))));
    expect(vi.mocked(formatDay)).not.toHaveBeenCalled();
    expect(rows()).toBe(80);
  });

  it("keys rows that have no id, or the same id twice, without a warning", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const [first] = summary.recent!;
    render(page(readSummary({ ...summary, recent: [{ ...first, id: undefined }, first, first, { ...first, id: undefined }] })));
    expect(rows()).toBe(4);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
