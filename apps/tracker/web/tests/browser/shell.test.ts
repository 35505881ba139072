// The main window's frame in Debian's Chromium against the fake tracker: the start, the account
// and linking, the update notice, the close-to-tray notice, the keyboard and the requests, with a
// screenshot of each state kept as a test artefact.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Status } from "../../src/lib/types";
import { driving, linked, summary, unlinked, update } from "./fixtures";
import { host, snap } from "./harness";
import { invalidButtons, overflowing } from "./layout";
import { expectClean, goTo, mainWindow } from "./main-window";

const { openMain, origin } = mainWindow();

describe("start", () => {
  it("shows Starting… until the first status, and listens for events only after it", async () => {
    const page = await openMain({ get_status: [{ hold: true }, { ok: linked }] }, "Starting…");
    const fake = host(page);
    await fake.holding("get_status");
    await snap(page, "loading");
    expect(await fake.emit("tray-notice", null)).toBe(false);
    expect(await fake.journal()).toEqual(["invoke get_status"]);

    await fake.release("get_status", { ok: linked });
    await page.getByRole("navigation", { name: "Tracker" }).waitFor();
    await fake.called("get_status", 2);
    const journal = await fake.journal();
    const listened = journal.indexOf("listen status");
    expect(listened).toBeGreaterThan(0);
    // The second reading comes after the registration has been answered.
    expect(journal.lastIndexOf("invoke get_status")).toBeGreaterThan(listened);
    expect(journal).toEqual(expect.arrayContaining(["listen update", "listen tray-notice", "invoke get_games", "invoke get_update", "invoke get_summary"]));
    await expectClean(page);
    await page.close();
  });

  it("shows why the tracker could not be read, and does not try again", async () => {
    const page = await openMain({ get_status: { error: "Quobe's tracker did not answer." } }, "did not answer");
    const fake = host(page);
    expect(await page.getByRole("alert").textContent()).toBe("Quobe's tracker did not answer.");
    expect(await page.getByText("Starting…").count()).toBe(0);
    await snap(page, "loading-error");
    expect(await fake.calls("get_status")).toHaveLength(1);
    expect(await fake.journal()).toEqual(["invoke get_status"]);
    await page.close();
  });

  it("keeps the later of a status event and the second reading", async () => {
    const page = await openMain({ get_status: [{ ok: linked }, { hold: true }], get_summary: { hold: true } });
    const fake = host(page);
    await fake.holding("get_status");
    await fake.emit("status", { ...linked, driver_name: "From the event" });
    await page.getByText("From the event").waitFor();
    await fake.release("get_status", { ok: { ...linked, driver_name: "From the reading" } });
    await page.getByText("From the reading").waitFor();
    await page.close();
  });
});

describe("account and linking", () => {
  it("offers to link while unlinked, and never asks for the summary", async () => {
    const page = await openMain({ get_status: { ok: unlinked } });
    await goTo(page, "History");
    await page.getByText("Link this tracker to your account").waitFor();
    expect(await page.getByText("Once linked, the jobs Quobe saved for you show up here").count()).toBe(1);
    const account = page.locator("aside").getByText("Not linked");
    expect(await account.count()).toBe(1);
    expect(await page.getByText("Jobs wait on this PC until you link.").count()).toBe(1);
    // Without a summary: no company link.
    expect(await page.getByRole("list", { name: "On the website" }).getByRole("button").allTextContents()).toEqual([
      "Dashboard",
      "Live map",
      "Leaderboards",
    ]);
    await snap(page, "unlinked");
    expect(await host(page).calls("get_summary")).toEqual([]);
    await expectClean(page);
    await page.close();
  });

  it("links with the code shown, opens only https pages and can cancel", async () => {
    const page = await openMain({ get_status: { ok: unlinked }, start_link: { hold: true } });
    const fake = host(page);
    await goTo(page, "History");
    const link = page.getByRole("button", { name: "Link account" });
    await link.click();
    await fake.holding("start_link");
    expect(await link.isDisabled()).toBe(true);
    await fake.release("start_link", {
      ok: { user_code: "QK7-M2P", verification_url: "https://quobe.app/link", open_failed: false },
    });
    await page.waitForFunction(() => !document.querySelector("button[disabled]"));

    const pairing = { user_code: "QK7-M2P", verification_url: "https://quobe.app/link?code=QK7-M2P", open_failed: false };
    await fake.emit("status", { ...unlinked, pairing });
    await page.getByText("Check the code in your browser").waitFor();
    expect(await page.getByText("QK7-M2P", { exact: true }).count()).toBe(1);
    await snap(page, "linking");

    await page.getByRole("button", { name: "Open the page again" }).click();
    await page.waitForFunction(() => (window as unknown as { __quobeHost: { opened: string[] } }).__quobeHost.opened.length > 0);
    expect(await fake.opened()).toEqual([pairing.verification_url]);
    expect(await page.getByText(pairing.verification_url).count()).toBe(0);

    // No browser took the page: its address is there to type, on this PC or another device.
    await fake.emit("status", { ...unlinked, pairing: { ...pairing, open_failed: true } });
    await page.getByText("Quobe couldn't open your browser.", { exact: false }).waitFor();
    expect(await page.getByText(pairing.verification_url, { exact: true }).count()).toBe(1);
    expect(await page.getByText("QK7-M2P", { exact: true }).count()).toBe(1);
    await snap(page, "linking-without-browser");

    // A verification address that is not https is never opened.
    for (const url of ["http://quobe.app/link", "javascript:alert(1)", "file:///etc/passwd", "not an address"]) {
      await fake.emit("status", { ...unlinked, pairing: { ...pairing, verification_url: url } });
      await page.getByRole("button", { name: "Open the page again" }).click();
    }
    await page.getByRole("button", { name: "Cancel" }).click();
    await fake.called("cancel_link");
    expect(await fake.opened()).toEqual([pairing.verification_url]);

    await fake.emit("status", unlinked);
    await page.getByRole("button", { name: "Link account" }).waitFor();
    await expectClean(page);
    await page.close();
  });

  it("shows a failed command in the banner on every page until the next run", async () => {
    const page = await openMain({
      get_status: { ok: unlinked },
      start_link: [{ error: "Couldn't reach Quobe: the connection timed out." }, { hold: true }],
    });
    const fake = host(page);
    await goTo(page, "History");
    await page.getByRole("button", { name: "Link account" }).click();
    const banner = page.locator("main").getByRole("alert");
    await banner.waitFor();
    expect(await banner.textContent()).toBe("Couldn't reach Quobe: the connection timed out.");
    await snap(page, "error-banner");
    await goTo(page, "Settings");
    expect(await banner.textContent()).toBe("Couldn't reach Quobe: the connection timed out.");
    await page.getByRole("button", { name: "Link account" }).click();
    await fake.called("start_link", 2);
    await banner.waitFor({ state: "detached" });
    await page.close();
  });

  it("shows the account from the summary and opens the site with the values encoded", async () => {
    const company = { ...summary.company!, name: "Nordlicht / Süd", slug: "nord/licht?x=1" };
    const page = await openMain({
      get_summary: { ok: { ...summary, driver: { ...summary.driver, id: "42/../admin" }, company } },
    });
    const fake = host(page);
    const aside = page.locator("aside");
    await aside.getByText("Marta Kowalska").waitFor();
    expect(await aside.getByText("Nordlicht / Süd · Senior driver").count()).toBe(1);
    expect(await aside.getByText("Linked, all sent").count()).toBe(1);
    const links = page.getByRole("list", { name: "On the website" }).getByRole("button");
    expect(await links.allTextContents()).toEqual(["Dashboard", "Nordlicht / Süd", "Live map", "Leaderboards"]);
    await goTo(page, "History");
    await page.getByText("Rotterdam").first().waitFor();
    await snap(page, "linked");

    for (const name of ["Dashboard", "Nordlicht / Süd", "Live map", "Leaderboards"]) await links.getByText(name).click();
    await page.getByRole("button", { name: /Marta Kowalska/ }).click();
    await fake.called("open_site", 5);
    expect((await fake.calls("open_site")).map((c) => c.args)).toEqual([
      { path: "/dashboard" },
      { path: "/vtc/nord%2Flicht%3Fx%3D1" },
      { path: "/map" },
      { path: "/leaderboards" },
      { path: "/driver/42%2F..%2Fadmin" },
    ]);
    expect(await page.getByRole("button", { name: /Marta Kowalska/ }).getAttribute("title")).toBe("Your profile on Quobe");
    expect(await page.evaluate(invalidButtons)).toEqual([]);
    await expectClean(page);
    await page.close();
  });

  it.each([
    [{ unreachable: true, queued: 0 }, "Can't reach Quobe", "Jobs stay on this PC and are sent once Quobe answers."],
    [{ unreachable: true, queued: 1234 }, "Can't reach Quobe, 1234 waiting", "Jobs stay on this PC and are sent once Quobe answers."],
    [{ unreachable: false, queued: 3 }, "Linked, 3 waiting", null],
  ])("tells the sending state %o", async (change, text, tooltip) => {
    const page = await openMain({ get_status: { ok: { ...linked, ...change } }, get_summary: { hold: true } });
    const line = page.locator("aside").getByText(text, { exact: true });
    await line.waitFor();
    expect(await line.getAttribute("title")).toBe(tooltip);
    // Without a summary the card is no button, and the name comes from the status.
    expect(await page.locator("aside").getByText("marta_k", { exact: true }).count()).toBe(1);
    expect(await page.getByRole("button", { name: /marta_k/ }).count()).toBe(0);
    if (change.unreachable && change.queued) await snap(page, "account-unreachable");
    await page.close();
  });

  // 54 characters with spaces between the words, and 60 without a place to break.
  it.each([
    ["spaced", "Nordlicht Logistik und Spedition Gesellschaft mbH & Co"],
    ["unbroken", "Speditionsgesellschaftsunternehmensverbundnordrheinwestfalen"],
  ])("keeps long names (%s) inside the sidebar of the smallest window", async (name, company) => {
    const driver = "Marta Kowalska-Wiśniewska von Hohenzollern-Sigmaringen";
    const page = await openMain({
      get_status: { ok: { ...linked, driver_name: driver, unreachable: true, queued: 1234 } },
      get_summary: {
        ok: {
          ...summary,
          driver: { ...summary.driver, name: driver },
          company: { ...summary.company!, name: company, rank: { ...summary.company!.rank, current: "Road captain of the northern routes" } },
        },
      },
    });
    await page.setViewportSize({ width: 900, height: 600 });
    const links = page.getByRole("list", { name: "On the website" });
    await links.getByText(company).waitFor();
    expect(await page.evaluate(overflowing, { selector: "aside" })).toEqual([]);
    // Nor does the company's tile on the Live page grow past its column.
    expect(await page.evaluate(overflowing, { selector: "main", vertical: false })).toEqual([]);
    // The link's label is cut, with its arrow beside it.
    const label = links.getByText(company);
    expect(await label.evaluate((e) => [getComputedStyle(e).textOverflow, e.scrollWidth > e.clientWidth])).toEqual(["ellipsis", true]);
    await snap(page, `sidebar-long-${name}`);
    await page.close();
  });

  it("shows what the server sends as text, never as markup", async () => {
    const hostile = '<img src="x" onerror="window.__pwned=1">Marta';
    const page = await openMain({
      get_status: { ok: { ...linked, driver_name: hostile } },
      get_summary: { ok: { ...summary, driver: { ...summary.driver, name: hostile }, recent: [] } },
      unlink: { error: "<b>bold</b>\nsecond line" },
    });
    await goTo(page, "Settings");
    await page.getByText("Logging jobs for").waitFor();
    expect(await page.getByText(hostile).count()).toBeGreaterThanOrEqual(2);
    await page.getByRole("button", { name: "Unlink this tracker" }).click();
    const banner = page.locator("main").getByRole("alert").first();
    await banner.waitFor();
    expect(await banner.innerText()).toBe("<b>bold</b>\nsecond line");
    expect(await page.evaluate(() => document.querySelectorAll("main img, main b, aside img").length)).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    await page.close();
  });
});

describe("update banner", () => {
  async function banner(page: Page, info: Record<string, unknown>, status: Status = linked) {
    const fake = host(page);
    await fake.emit("status", status);
    await fake.emit("update", update(info));
  }

  it.each([
    ["available", { state: "available", version: "0.8.0", notes: null }, linked, "Quobe 0.8.0 is available. Installing takes a few seconds and restarts Quobe.", true],
    ["available-tracking", { state: "available", version: "0.8.0", notes: null }, driving, "Quobe 0.8.0 is available. You can install it after this delivery.", false],
    ["downloading", { state: "downloading", downloaded: 5_250_000, total: 12_000_000 }, linked, "Downloading the update, 5.3 of 12.0 MB…", null],
    ["downloading-unknown-size", { state: "downloading", downloaded: 5_250_000, total: null }, linked, "Downloading the update, 5.3 MB…", null],
    ["installing", { state: "installing" }, linked, "Installing. Quobe restarts in a moment.", null],
  ] as const)("%s", async (name, info, status, text, enabled) => {
    const page = await openMain();
    await host(page).listens("update");
    await banner(page, info, status);
    const box = page.getByRole("status");
    await box.getByText(text.slice(0, 12)).waitFor();
    expect((await box.innerText()).replace(/\s+/g, " ").replace(" Install and restart", "").trim()).toBe(text);
    const button = box.getByRole("button", { name: "Install and restart" });
    if (enabled === null) expect(await button.count()).toBe(0);
    else expect(await button.isEnabled()).toBe(enabled);
    await snap(page, `update-${name}`);
    await page.close();
  });

  it("installs, shows the refusal under the notice, and hides for a failure and on other pages", async () => {
    const page = await openMain({
      install_update: { error: "Finish the delivery first. Installing restarts Quobe, and the job in progress would be lost." },
    });
    const fake = host(page);
    await fake.listens("update");
    await fake.emit("update", update({ state: "available", version: "0.8.0", notes: null }));
    await page.getByRole("button", { name: "Install and restart" }).click();
    const refusal = page.getByRole("status").getByRole("alert");
    await refusal.waitFor();
    expect(await refusal.textContent()).toBe(
      "Finish the delivery first. Installing restarts Quobe, and the job in progress would be lost.",
    );
    await snap(page, "update-refused");
    await goTo(page, "History");
    expect(await page.getByText("Quobe 0.8.0 is available.").count()).toBe(0);
    await goTo(page, "Live job");
    await fake.emit("update", update({ state: "failed", message: "The update couldn't be installed: bad signature" }));
    await page.getByText("Quobe 0.8.0 is available.").waitFor({ state: "detached" });
    await page.close();
  });

  it("keeps an update event over an older reading that arrives after it", async () => {
    const page = await openMain({ get_update: { hold: true } });
    const fake = host(page);
    await fake.listens("update");
    await fake.emit("update", update({ state: "available", version: "0.8.0", notes: null }));
    await page.getByText("Quobe 0.8.0 is available.").waitFor();
    await fake.release("get_update", { ok: update({ state: "idle" }) });
    await fake.emit("status", { ...linked, queued: 1 });
    expect(await page.getByText("Quobe 0.8.0 is available.").count()).toBe(1);
    await page.close();
  });
});

describe("the close-to-tray notice", () => {
  it("traps the focus, closes on Escape and keeps the window open", async () => {
    const page = await openMain();
    const fake = host(page);
    await fake.listens("tray-notice");
    await fake.emit("tray-notice", null);
    const dialog = page.getByRole("alertdialog", { name: "Quobe keeps running in the tray" });
    await dialog.waitFor();
    // The dialog moves the focus in a later frame, which a loaded machine may draw late.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Close to tray");
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      await expect.poll(() => dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    }
    // A press outside does not close it.
    await page.mouse.click(10, 10);
    expect(await dialog.isVisible()).toBe(true);

    await snap(page, "tray-notice");
    const box = await dialog.boundingBox();
    // Centred, and at most 28rem wide.
    expect(box!.width).toBeLessThanOrEqual(448);
    expect(Math.abs(box!.x + box!.width / 2 - 520)).toBeLessThan(1);
    expect(Math.abs(box!.y + box!.height / 2 - 340)).toBeLessThan(1);

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await fake.called("keep_open");
    expect(await fake.calls("hide_to_tray")).toEqual([]);
    await expectClean(page);
    await page.close();
  });

  it("quits without closing, and closes to the tray", async () => {
    const page = await openMain();
    const fake = host(page);
    await fake.listens("tray-notice");
    await fake.emit("tray-notice", null);
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("button", { name: "Quit Quobe" }).click();
    await fake.called("quit");
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByRole("button", { name: "Close to tray" }).click();
    await dialog.waitFor({ state: "detached" });
    await fake.called("hide_to_tray");
    expect(await fake.calls("keep_open")).toEqual([]);
    // The next close of the window asks again.
    await fake.emit("tray-notice", null);
    await dialog.waitFor();
    await page.close();
  });
});

describe("keyboard", () => {
  it("reaches every control of the sidebar with a visible focus ring and switches pages", async () => {
    const page = await openMain();
    await page.locator("aside").getByText("Marta Kowalska").waitFor();
    const reached: string[] = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => (document.activeElement as HTMLElement).innerText.split("\n")[0]));
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle);
      expect(ring).toBe("solid");
    }
    expect(reached).toEqual([
      "Live job",
      "History",
      "Settings",
      "Dashboard",
      "Nordlicht Logistics",
      "Live map",
      "Leaderboards",
      "Marta Kowalska",
    ]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await snap(page, "keyboard-focus");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    expect(await page.getByRole("button", { name: "Settings" }).getAttribute("aria-current")).toBe("page");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    // On the page itself, into the account card's link.
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).innerText)).toBe("Linked trackers on your dashboard");
    await page.close();
  });
});

describe("requests", () => {
  it("ask nothing of the network beyond the page's own files", async () => {
    const page = await openMain();
    for (const name of ["History", "Settings", "Live job"] as const) {
      await goTo(page, name);
      await page.waitForLoadState("networkidle");
    }
    await host(page).emit("update", update({ state: "available", version: "0.8.0", notes: null }));
    await page.waitForLoadState("networkidle");
    const own = new RegExp(`^${origin()}/(index\\.html|assets/[\\w.-]+\\.(js|css|woff2))$`);
    expect(page.requests.filter((url) => !own.test(url))).toEqual([]);
    await page.close();
  });
});
