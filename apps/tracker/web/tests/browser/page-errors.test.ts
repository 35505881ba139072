// What the pages make of what they did not expect, in Debian's Chromium against the fake tracker:
// the web service's summary with keys missing, failures that come as objects, and a value that a
// page cannot draw at all, after which each window says so and offers to load its page again.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Summary } from "../../src/lib/types";
import { delivered, driving, linked, summary } from "./fixtures";
import { host, openPage, snap } from "./harness";
import { expectClean, goTo, mainWindow } from "./main-window";

const { openMain, harness } = mainWindow();

const flat = (text: string) => text.replace(/\s+/g, " ").trim();

const TEXT = "Quobe couldn't show this window. Reload it to try again. Tracking goes on in the background. Reload";

describe("a summary off the web service's contract", () => {
  it("lists the jobs it can read: a flag without notes, no figures, no driver, a gap in the list", async () => {
    const { driver: _, ...withoutDriver } = summary;
    const { drivenKm: _km, income: _income, ...withoutFigures } = summary.recent![1];
    const recent = [
      { ...withoutFigures, flag: { next: "A moderator looks at it within a day." } },
      null,
      { ...summary.recent![0], game: "ats", cargo: undefined, kind: "car" },
    ];
    const page = await openMain({ get_summary: { ok: { ...withoutDriver, recent } } });
    await goTo(page, "History");
    await page.getByText("A moderator looks at it within a day.").waitFor();
    const rows = (await page.locator("main ul > li").allInnerTexts()).map((row) => row.replace(/\s+/g, " "));
    expect(rows).toHaveLength(2);
    expect(rows[1]).toMatch(/ATS By car · Today, /);
    expect(rows.join("\n")).not.toMatch(/NaN|undefined/);
    // No driver: the account card names the status's driver and opens no profile.
    expect(await page.locator("aside").getByText("marta_k", { exact: true }).count()).toBe(1);
    expect(await page.getByRole("button", { name: /marta_k/ }).count()).toBe(0);
    await snap(page, "history-off-contract");
    await expectClean(page);
    await page.close();
  });

  it("lists no jobs for a list that is no list", async () => {
    const page = await openMain({ get_summary: { ok: { ...summary, recent: { "j-1": summary.recent![0] } } } });
    await goTo(page, "History");
    await page.getByText("No jobs yet").waitFor();
    await expectClean(page);
    await page.close();
  });

  it.each<[string, Partial<Summary>, string[], number]>([
    ["without a driver", { driver: undefined }, ["Open Quobe", "Live map", "Dashboard"], 1],
    ["with a month without its figures", { month: {} as Summary["month"] }, ["Open Quobe", "Live map", "Your profile", "Dashboard"], 0],
  ])("draws the tray panel for a summary %s", async (_name, change, buttons, monthLines) => {
    const page = await openPage(harness(), "tray.html", {
      width: 352,
      height: 640,
      host: { answers: { get_status: { ok: linked }, get_summary: { ok: { ...summary, ...change } } }, fallback: { ok: null } },
    });
    await page.getByText("Last job sent").waitFor();
    await host(page).called("get_summary");
    expect(await page.getByRole("button").evaluateAll((all) => all.map((b) => b.textContent || b.getAttribute("aria-label")))).toEqual(buttons);
    expect(await page.getByText(/This month/).count()).toBe(monthLines);
    await expectClean(page);
    await page.close();
  });
});

describe("a failure that comes as an object", () => {
  const failure = { kind: "unreachable", message: "Couldn't reach Quobe: the connection timed out." };

  it("is shown by its message on the loading screen", async () => {
    const page = await openMain({ get_status: { error: failure } }, "Couldn't reach");
    expect(await page.getByRole("alert").textContent()).toBe(failure.message);
    await page.close();
  });

  it("is shown by its message in the banner after Send now", async () => {
    const page = await openMain({ get_status: { ok: { ...linked, queued: 2 } }, retry_uploads: { error: failure } });
    await page.getByRole("button", { name: "Send now" }).click();
    const banner = page.locator("main").getByRole("alert");
    await banner.waitFor();
    expect(await banner.textContent()).toBe(failure.message);
    await page.close();
  });

  it("is shown as its JSON text on the Updates card when it has no message", async () => {
    const page = await openMain({ check_update: { error: { code: 503 } } });
    await goTo(page, "Settings");
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Updates" }) });
    await card.getByRole("button", { name: "Check for updates" }).click();
    await card.getByRole("alert").waitFor();
    expect(await card.getByRole("alert").textContent()).toBe('{"code":503}');
    await page.close();
  });
});

describe("a window whose page cannot be drawn", () => {
  // Each is broken by a text that comes as an object, which no page can draw.
  const broken = { text: "saved" };

  const windows: {
    name: string;
    open(): Promise<Page & { errors: string[] }>;
    breakIt(page: Page): Promise<void>;
    fit?: string;
    back: string;
  }[] = [
    {
      name: "tray",
      open: () =>
        openPage(harness(), "tray.html", {
          width: 352,
          height: 640,
          host: { answers: { get_status: { ok: driving }, get_summary: { ok: summary } }, fallback: { ok: null } },
        }),
      breakIt: async (page) => {
        await host(page).listens("status");
        await host(page).emit("status", { ...driving, last_result: broken });
      },
      fit: "tray_panel_fit",
      back: "Last job sent",
    },
    {
      name: "popup",
      open: () =>
        openPage(harness(), "popup.html", {
          width: 392,
          height: 600,
          waitFor: delivered.to,
          host: { answers: { popup_notice: { ok: delivered } }, fallback: { ok: null } },
        }),
      breakIt: async (page) => {
        await host(page).answer("popup_notice", { ok: { ...delivered, job_id: "j-999", from: broken } });
        await host(page).wake("quobe-notice");
      },
      fit: "popup_fit",
      back: delivered.to,
    },
  ];

  it.each(windows)("$name says so, logs why, and loads its page again", async ({ name, open, breakIt, fit, back }) => {
    const page = await open();
    await breakIt(page);
    const alert = page.getByRole("alert");
    await alert.waitFor();
    expect((await alert.innerText()).replace(/\s+/g, " ")).toBe(TEXT);
    expect(page.errors).toEqual([expect.stringMatching(/^The page could not be drawn: Error: /)]);
    if (fit) {
      // The small window is fitted to the message, and keeps its transparent margin.
      const height = await page.locator(".quobe-popup").evaluate((e) => (e as HTMLElement).offsetHeight + 32);
      await expect.poll(async () => (await host(page).calls(fit)).at(-1)?.args.height).toBe(height);
      await page.setViewportSize({ width: name === "tray" ? 352 : 392, height });
      await snap(page, `page-error-${name}`, undefined, { transparent: true });
    }

    await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Reload" }).click()]);
    await page.getByText(back).first().waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
    await page.close();
  });
});

describe("a part of the main window that cannot be drawn", () => {
  // Values of another type than the web service's and the tracker's own: the summary's are read
  // as missing, and the one in the status breaks the one tile that shows it.
  const odd = {
    ...summary,
    driver: { ...summary.driver, name: { first: "Marta" } },
    company: { ...summary.company!, name: { text: "Nordlicht" }, rank: { current: ["Senior driver"], next: "Road captain", kmInCompany: "15400" } },
    recent: [{ ...summary.recent![0], sourceCity: { name: "Rotterdam" }, drivenKm: "482" }],
  };

  it("breaks only that part: the sidebar, the pages and Unlink stay, newer data draws it again, and Reload works", async () => {
    const page = await openMain({ get_summary: { ok: odd } });
    const fake = host(page);
    await page.setViewportSize({ width: 900, height: 600 });
    await fake.called("get_summary");
    const sending = page.locator("main section", { hasText: "Sending" });
    await sending.getByText("All sent").waitFor();
    // What the summary holds of another type is left out: no company link or line, no driver
    // name from it (the status's instead), no rank, no route's start.
    expect(await page.getByRole("list", { name: "On the website" }).getByRole("button").allInnerTexts()).toEqual(["Dashboard", "Live map", "Leaderboards"]);
    expect((await page.locator("aside").innerText()).replace(/\s+/g, " ")).toMatch(/ marta_k Linked, all sent$/);
    expect(flat(await page.locator("main .grid-cols-3 > section").nth(1).innerText())).toBe("Company No rank yet");

    await fake.listens("status");
    await fake.emit("status", { ...linked, last_result: { text: "saved" } });
    const alert = page.getByRole("alert");
    await alert.waitFor();
    expect(flat(await alert.innerText())).toBe("Quobe couldn't show this part. The rest of the window works. Reload it to try again. Reload");
    // In the Sending tile's place, beside the other tiles.
    expect(await page.locator("main .grid-cols-3 > *").count()).toBe(3);
    expect(await page.locator("main .grid-cols-3 > :nth-child(3)").getAttribute("role")).toBe("alert");
    expect(page.errors).toEqual([expect.stringMatching(/^The page could not be drawn: Error: /)]);
    await snap(page, "page-error-part");

    await goTo(page, "History");
    await page.getByRole("heading", { name: "History" }).waitFor();
    expect(flat(await page.locator("main ul > li").first().innerText())).toMatch(/^– Hamburg ETS2 Steel coils · Today, \d\d:\d\d € 12 840 Delivered$/);
    await goTo(page, "Settings");
    await page.getByRole("button", { name: "Unlink this tracker" }).click();
    await fake.called("unlink");
    await goTo(page, "Live job");
    expect(await page.getByRole("alert").count()).toBe(1);

    // A newer status that the tile can show brings it back.
    await fake.emit("status", { ...linked, last_result: "Rotterdam to Hamburg: saved" });
    await sending.getByText("Rotterdam to Hamburg: saved").waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);

    await fake.emit("status", { ...linked, last_result: { text: "saved" } });
    await alert.waitFor();
    await Promise.all([page.waitForEvent("load"), alert.getByRole("button", { name: "Reload" }).click()]);
    await sending.getByText("All sent").waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
    await page.close();
  });
});

describe("the popup that cannot draw its notice", () => {
  it.each([
    ["by itself after a delivery's display time", (page: Page) => page.clock.runFor(1)],
    ["with its close button", (page: Page) => page.getByRole("button", { name: "Close" }).click()],
  ])("closes its window %s", async (_name, close) => {
    const page = await openPage(harness(), "popup.html", {
      width: 392,
      height: 600,
      clock: true,
      host: { answers: { popup_notice: { ok: { ...delivered, to: { name: "Hamburg" } } } }, fallback: { ok: null } },
    });
    await page.getByRole("alert").waitFor();
    await page.clock.runFor(7_999);
    expect(await host(page).calls("popup_close")).toEqual([]);
    await close(page);
    await host(page).called("popup_close");
    await page.close();
  });
});
