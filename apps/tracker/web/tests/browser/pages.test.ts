// Loads the built pages in Debian's Chromium (never a downloaded browser) from a local server,
// with the fake tracker answering the main page: the policy, the fonts and the page build.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contentSecurityPolicy } from "../../csp.config";
import { linked } from "./fixtures";
import { dist, type Harness, openPage, screenshots, startHarness } from "./harness";
import { startServer, type TestServer } from "./server";

const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

// The sizes at which the shell shows each page's window.
const PAGES = [
  { file: "index.html", width: 1040, height: 680 },
  { file: "tray.html", width: 352, height: 200 },
  { file: "popup.html", width: 392, height: 200 },
];

let harness: Harness;
let elsewhere: TestServer;

beforeAll(async () => {
  harness = await startHarness();
  // Another origin, reached over plain http: nothing the pages do may fetch from it.
  elsewhere = await startServer(null, {
    "/pixel.png": (res) => res.writeHead(200, { "Content-Type": "image/png" }).end(PIXEL),
    "/data.json": (res) =>
      res.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" }).end("[]"),
    "/script.js": (res) => res.writeHead(200, { "Content-Type": "text/javascript" }).end("window.__remote = true"),
  });
});

afterAll(async () => {
  await harness?.close();
  await elsewhere?.close();
});

type Violation = { directive: string; blocked: string };

async function open(file: string, width: number, height: number): Promise<Page> {
  const page = await openPage(harness, file, {
    width,
    height,
    host: { answers: { get_status: { ok: linked } }, fallback: { ok: null } },
  });
  if (file === "index.html") await page.getByText("Live job").waitFor();
  expect(page.errors, `console of ${file}`).toEqual([]);
  return page;
}

const violations = (page: Page) =>
  page.evaluate(() => (window as unknown as { __violations: Violation[] }).__violations);

describe("the built pages", () => {
  it("hold no inline script or style, and carry the policy before anything loads", () => {
    for (const { file } of PAGES) {
      const html = readFileSync(join(dist, file), "utf8");
      const scripts = html.match(/<script\b[^>]*>/g) ?? [];
      expect(scripts.length, file).toBeGreaterThan(0);
      for (const tag of scripts) expect(tag, file).toMatch(/\bsrc="/);
      expect(html, file).not.toMatch(/<style\b|\sstyle="|\son[a-z]+="/i);
      const policy = html.indexOf('http-equiv="Content-Security-Policy"');
      expect(policy, file).toBeGreaterThan(0);
      expect(policy, file).toBeLessThan(html.search(/<script|<link/));
    }
  });

  it.each(PAGES)("$file renders under its policy without errors", async ({ file, width, height }) => {
    const page = await open(file, width, height);
    const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    expect(policy).toBe(contentSecurityPolicy);
    expect(await violations(page)).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as { __errors: string[] }).__errors)).toEqual([]);
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
    await page.screenshot({ path: join(screenshots, file.replace(".html", ".png")) });
    await page.close();
  });

  it.each(["tray.html", "popup.html"])("%s draws only its card on a transparent window", async (file) => {
    const page = await open(file, 392, 200);
    const backgrounds = await page.evaluate(() =>
      [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor),
    );
    expect(backgrounds).toEqual(["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    await page.close();
  });
});

describe("fonts", () => {
  it("load all six files: both families in every subset", async () => {
    const page = await open("index.html", 1040, 680);
    // One character from each subset makes the browser fetch that file.
    const loaded = await page.evaluate(async () => {
      const samples = { latin: "A", "latin-ext": "Ł", vietnamese: "ệ" };
      const result: Record<string, string[]> = {};
      for (const family of ["Public Sans Variable", "Archivo Variable"]) {
        for (const [subset, text] of Object.entries(samples)) {
          const faces = await document.fonts.load(`16px "${family}"`, text);
          result[`${family} ${subset}`] = faces.map((f) => f.status);
        }
      }
      return result;
    });
    for (const [name, statuses] of Object.entries(loaded)) expect(statuses, name).toEqual(["loaded"]);

    const fonts = readdirSync(join(dist, "assets")).filter((f) => f.endsWith(".woff2"));
    expect(fonts).toHaveLength(6);
    const served = harness.pages.requests.filter((r) => r.path.endsWith(".woff2") && r.status === 200).map((r) => r.path);
    for (const font of fonts) expect(served).toContain(`/assets/${font}`);
    expect(await violations(page)).toEqual([]);
    await page.close();
  });

  it("set the text in Public Sans and the headings in Archivo", async () => {
    const page = await open("index.html", 1040, 680);
    await page.getByRole("button", { name: "Settings" }).click();
    const families = await page.evaluate(() => ({
      body: getComputedStyle(document.body).fontFamily,
      button: getComputedStyle(document.querySelector("button")!).fontFamily,
      heading: getComputedStyle(document.querySelector("h1")!).fontFamily,
    }));
    expect(families.body).toMatch(/^"Public Sans Variable"/);
    expect(families.button).toMatch(/^"Public Sans Variable"/);
    expect(families.heading).toMatch(/^"Archivo Variable"/);
    await page.close();
  });
});

describe("the content security policy", () => {
  type Kind = "inline script" | "script" | "inline style" | "image" | "fetch";

  // Runs inside the page and resolves once the browser has either refused the attempt or tried
  // the network, so a violation, if any, has been reported by then. Tells whether it took effect.
  async function attempt({ kind, url }: { kind: Kind; url: string }): Promise<boolean> {
    const flags = window as unknown as Record<string, unknown>;
    const settled = (element: HTMLElement & { onload: unknown; onerror: unknown }, add: () => void) =>
      new Promise((done) => {
        element.onload = element.onerror = done;
        add();
      });
    switch (kind) {
      case "inline script": {
        const script = document.createElement("script");
        script.textContent = "window.__inline = true";
        document.head.append(script);
        await new Promise((done) => setTimeout(done, 0));
        return flags.__inline === true;
      }
      case "script": {
        const script = document.createElement("script");
        script.src = url;
        await settled(script, () => document.head.append(script));
        return flags.__remote === true;
      }
      case "inline style": {
        const style = document.createElement("style");
        style.textContent = "body { --inline-style: 1 }";
        document.head.append(style);
        await new Promise((done) => setTimeout(done, 0));
        return getComputedStyle(document.body).getPropertyValue("--inline-style") !== "";
      }
      case "image": {
        const image = new Image();
        await settled(image, () => (image.src = url));
        return image.naturalWidth > 0;
      }
      case "fetch":
        return fetch(url).then(
          () => true,
          () => false,
        );
    }
  }

  // A null directive means the policy lets it through (it then fails on the network, which is
  // not the policy's doing). "{elsewhere}" is the plain-http server of another origin.
  const attempts: { kind: Kind; url: string; directive: string | null }[] = [
    { kind: "inline script", url: "", directive: "script-src-elem" },
    { kind: "script", url: "{elsewhere}/script.js", directive: "script-src-elem" },
    { kind: "inline style", url: "", directive: "style-src-elem" },
    { kind: "image", url: "{elsewhere}/pixel.png", directive: "img-src" },
    { kind: "fetch", url: "{elsewhere}/data.json", directive: "connect-src" },
    // The map's tiles and city list.
    { kind: "image", url: "https://127.0.0.1:1/tile.png", directive: null },
    { kind: "fetch", url: "https://127.0.0.1:1/cities.json", directive: null },
  ];

  it.each(attempts)("handles $kind $url", async ({ kind, url, directive }) => {
    const page = await open("index.html", 1040, 680);
    const before = elsewhere.requests.length;
    expect(await page.evaluate(attempt, { kind, url: url.replace("{elsewhere}", elsewhere.origin) })).toBe(false);
    const seen = await violations(page);
    if (directive) {
      expect(seen.map((v) => v.directive)).toContain(directive);
    } else {
      expect(seen).toEqual([]);
    }
    expect(elsewhere.requests.slice(before)).toEqual([]);
    await page.close();
  });
});
