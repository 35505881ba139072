// How the History page answers with a long list: a driver of 10 000 jobs opens it, and the
// summary is read again with one job changed, in Debian's Chromium against the fake tracker.
// Prints, as the median and the worst of several openings and refreshes, the wall-clock time from
// the click to the frame that shows the first rows (or the changed one), and the longest task the
// page ran meanwhile, during which it answered nothing. Run by `make bench`; it asserts nothing.
// QUOBE_BENCH_JOBS=<n> lists n jobs instead: `make test` runs it so, briefly, only to see that it
// still runs.
import { it } from "vitest";
import { longHistory } from "../browser/fixtures";
import { host } from "../browser/harness";
import { goTo, mainWindow } from "../browser/main-window";

const JOBS = Number(process.env.QUOBE_BENCH_JOBS ?? 10_000);
const ROUNDS = 5;

const { openMain } = mainWindow();

/** In the page: clicks the button named `button`, and resolves once a frame with `text` in the
 *  list has been put on the screen, with the time that took and the longest task meanwhile. */
async function clickUntilShown({ button, text }: { button: string; text: string }) {
  const longest = { ms: 0 };
  const tasks = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest.ms = Math.max(longest.ms, entry.duration);
  });
  tasks.observe({ type: "longtask" });
  const shown = () => [...document.querySelectorAll("main ul > li")].some((row) => row.textContent?.includes(text));
  const start = performance.now();
  [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === button || b.getAttribute("aria-label") === button)!.click();
  await new Promise<void>((done) => {
    const look = () => (shown() ? done() : requestAnimationFrame(look));
    look();
  });
  // The frame that holds the rows is drawn after this one's callbacks; a task queued from the next
  // frame's callbacks runs once it is on the screen.
  await new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done))));
  const ms = performance.now() - start;
  await new Promise((done) => setTimeout(done, 50));
  tasks.disconnect();
  return { ms, longest: longest.ms };
}

it(`opens and refreshes a History of ${JOBS} jobs`, async () => {
  const answers = Array.from({ length: ROUNDS + 1 }, (_, round) => ({ ok: longHistory(JOBS, round === 0 ? [] : [round]) }));
  const page = await openMain({ get_summary: answers });
  const fake = host(page);
  await fake.called("get_summary");
  await page.getByText(/deliveries ·/).waitFor();

  const opening = [];
  for (let round = 0; round < ROUNDS; round++) {
    if (round > 0) await goTo(page, "Live job");
    await page.getByRole("heading", { name: "Live job" }).waitFor();
    opening.push(await page.evaluate(clickUntilShown, { button: "History", text: "Rotterdam" }));
  }
  const refresh = [];
  for (let round = 1; round <= ROUNDS; round++) {
    await page.getByRole("button", { name: "Refresh" }).and(page.locator(":enabled")).waitFor();
    refresh.push(await page.evaluate(clickUntilShown, { button: "Refresh", text: "99 999" }));
    // The next refresh changes another job; this one's stays changed.
    await page.getByRole("button", { name: "Refresh" }).and(page.locator(":enabled")).waitFor();
    await page.evaluate(() => document.querySelector("main")!.scrollTo(0, 0));
  }
  const rows = await page.locator("main ul > li").count();

  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const ms = (value: number) => `${value.toFixed(0)} ms`.padStart(9);
  const line = (name: string, runs: { ms: number; longest: number }[]) =>
    `${name.padEnd(28)}${ms(median(runs.map((r) => r.ms)))}${ms(Math.max(...runs.map((r) => r.ms)))}${ms(median(runs.map((r) => r.longest)))}${ms(Math.max(...runs.map((r) => r.longest)))}`;
  console.log(
    [
      `History of ${JOBS} jobs, ${ROUNDS} rounds, ${rows} rows drawn; click to the frame that shows them, and the longest task meanwhile:`,
      `${"".padEnd(28)}${"median".padStart(9)}${"worst".padStart(9)}${"task".padStart(9)}${"worst".padStart(9)}`,
      line("open History", opening),
      line("refresh, one job changed", refresh),
    ].join("\n"),
  );
  await page.close();
}, 600_000);
