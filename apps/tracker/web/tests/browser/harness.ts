// Shared by the browser tests: Debian's Chromium (never a downloaded browser) over the built pages,
// served from a local server with the same content types the tracker sends, and the fake tracker
// of src/bridge/fake-host.ts put into each page before its own scripts run.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type BrowserContext, type Locator, type Page } from "playwright-core";
import ts from "typescript";
import { afterAll, beforeAll } from "vitest";
import type { Answer, FakeCall, FakeHostOptions } from "../../src/bridge/fake-host";
import { startServer, type TestServer } from "./server";

export const dist = resolve(process.env.QUOBE_WEB_DIST ?? "dist");
export const screenshots = resolve(process.env.QUOBE_SCREENSHOT_DIR ?? join(dist, "..", "screenshots"));

// The fake host is one file without imports; compiled as a CommonJS module, it runs in the page
// with an `exports` object of its own.
const hostSource = readFileSync(resolve(import.meta.dirname, "../../src/bridge/fake-host.ts"), "utf8");
const hostModule = ts.transpileModule(hostSource, {
  compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
}).outputText;

function hostScript(options: FakeHostOptions): string {
  return `(function () {
  var exports = {};
  ${hostModule}
  exports.installFakeHost(window, ${JSON.stringify(options)});
})();`;
}

export interface Harness {
  pages: TestServer;
  context: BrowserContext;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  // The browser asks for the icon of the first page it shows on its own; the tracker's windows
  // carry theirs. Answered with nothing, so that no 404 lands in a page's console.
  const pages = await startServer(dist, { "/favicon.ico": (res) => res.writeHead(204).end() });
  const profile = mkdtempSync(join(tmpdir(), "quobe-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Scroll bars are drawn as in the program, where they take their room.
    ignoreDefaultArgs: ["--hide-scrollbars"],
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Names under .test stand for other hosts; they all lead back to this machine's test
      // servers, so a request that should have been refused is seen there and nothing leaves.
      "--host-resolver-rules=MAP *.test 127.0.0.1",
    ],
  });
  // Runs before any page script; records what the policy refuses and what goes wrong.
  await context.addInitScript(() => {
    const w = window as unknown as { __violations: unknown[]; __errors: string[] };
    w.__violations = [];
    w.__errors = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      w.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }),
    );
    window.addEventListener("error", (e) => w.__errors.push(String(e.message)));
    window.addEventListener("unhandledrejection", (e) => w.__errors.push(`unhandled: ${String(e.reason)}`));
  });
  mkdirSync(screenshots, { recursive: true });
  return {
    pages,
    context,
    async close() {
      await context.close();
      await pages.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** One browser for the test file that calls this (at its top level), closed after its tests;
 *  the returned function gives the harness once the tests run. */
export function fileHarness(): () => Harness {
  let harness: Harness | undefined;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness?.close();
  });
  return () => harness!;
}

export interface OpenOptions {
  width?: number;
  height?: number;
  /** The fake tracker's script; null opens the page with no tracker at all. */
  host?: FakeHostOptions | null;
  /** Waits for this text before returning. */
  waitFor?: string;
  /** False for a page that draws nothing until its data comes: no waiting for it to draw. */
  drawn?: boolean;
  /** Gives the page a clock that stands still until the test moves it with page.clock.runFor. */
  clock?: boolean;
}

/** Opens a built page; the returned page records console errors in `errors` and every address it
 *  asked for in `requests`. */
export async function openPage(harness: Harness, file: string, options: OpenOptions = {}) {
  const page = await harness.context.newPage();
  const errors: string[] = [];
  const requests: string[] = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  await page.setViewportSize({ width: options.width ?? 1040, height: options.height ?? 680 });
  if (options.host !== null) await page.addInitScript({ content: hostScript(options.host ?? {}) });
  if (options.clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1_000);
  }
  await page.goto(`${harness.pages.origin}/${file}`);
  if (options.drawn !== false) {
    await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0);
  }
  if (options.waitFor) await page.getByText(options.waitFor, { exact: false }).first().waitFor();
  await page.evaluate(() => document.fonts.ready);
  return Object.assign(page, { errors, requests });
}

/** What the page reported: policy violations and script errors. */
export async function pageProblems(page: Page) {
  return page.evaluate(() => {
    const w = window as unknown as { __violations: unknown[]; __errors: string[] };
    return { violations: w.__violations, errors: w.__errors };
  });
}

/** Saves a picture of the window as a test artefact, with `show` scrolled into view first.
 *  `transparent` keeps what the page leaves unpainted transparent, as a frameless window shows it. */
export async function snap(page: Page, name: string, show?: Locator, { transparent = false } = {}) {
  if (show) await show.scrollIntoViewIfNeeded();
  // Let enter animations and transitions end, so the picture shows the state and not its way in.
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
  await page.screenshot({ path: join(screenshots, `${name}.png`), omitBackground: transparent });
}

/** The fake tracker inside a page, driven from the test. */
export function host(page: Page) {
  // Calls a method of the page's host, or reads one of its fields.
  const use = <T>(member: string, ...args: unknown[]) =>
    page.evaluate(
      ([member, args]) => {
        const fake = (window as unknown as { __quobeHost: Record<string, unknown> }).__quobeHost;
        const value = fake[member];
        return typeof value === "function" ? value.apply(fake, args) : value;
      },
      [member, args] as const,
    ) as Promise<T>;
  const waitFor = (test: string, ...args: unknown[]) =>
    page.waitForFunction(
      ([test, args]) => {
        const fake = (window as unknown as { __quobeHost: { calls: FakeCall[]; held(c: string): number; listening(): string[] } }).__quobeHost;
        const [name, count] = args as [string, number];
        if (test === "called") return fake.calls.filter((c) => c.command === name).length >= count;
        if (test === "holding") return fake.held(name) > 0;
        return fake.listening().includes(name);
      },
      [test, args] as const,
    );
  return {
    /** Wakes the page as the tracker does: a bare DOM event on window, no data. */
    wake: (event: "quobe-shown" | "quobe-notice") =>
      page.evaluate((name) => void window.dispatchEvent(new Event(name)), event),
    /** Sends an event; false when the page does not listen to it. */
    emit: (event: string, payload: unknown) => use<boolean>("emit", event, payload),
    release: (command: string, answer: Answer) => use<void>("release", command, answer),
    answer: (command: string, script: Answer | Answer[]) => use<void>("answer", command, script),
    calls: async (command?: string) =>
      (await use<FakeCall[]>("calls")).filter((c) => command === undefined || c.command === command),
    journal: () => use<string[]>("journal"),
    opened: () => use<string[]>("opened"),
    /** Waits until the page has called `command` `count` times in all. */
    called: (command: string, count = 1) => waitFor("called", command, count),
    /** Waits until a call of `command` is being held. */
    holding: (command: string) => waitFor("holding", command),
    /** Waits until the page listens to `event`. */
    listens: (event: string) => waitFor("listens", event),
  };
}
