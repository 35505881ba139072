// The Settings page's switches, Updates and Log cards in Debian's Chromium against the fake
// tracker, with a screenshot of each state.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { driving, linked, settings, unlinked, update } from "./fixtures";
import { host, snap } from "./harness";
import { scrollbarLook } from "./layout";
import { expectClean, goTo, mainWindow } from "./main-window";

const { openMain } = mainWindow();

describe("settings", () => {
  it("scroll with a thin dark scroll bar", async () => {
    const page = await openMain();
    await page.setViewportSize({ width: 900, height: 600 });
    await goTo(page, "Settings");
    await page.getByRole("heading", { name: "Log" }).waitFor();
    const look = await page.evaluate(scrollbarLook, { selector: "main", png: (await page.screenshot()).toString("base64") });
    // A thumb is drawn, brighter than the page behind it, and it is dark.
    expect(look.width).toBe(10);
    expect(look.brightest).toBeGreaterThan(30);
    expect(look.brightest).toBeLessThan(100);
    await snap(page, "settings-scroll-bar");
    await page.close();
  });

  const checkbox = (page: Page, label: string) => page.getByRole("checkbox", { name: label });

  it("reads the settings and saves each switch with its own command", async () => {
    const page = await openMain({
      get_settings: { ok: settings },
      set_start_at_login: { ok: { ...settings, start_at_login: true } },
      set_job_notifications: { ok: { ...settings, job_notifications: false } },
      set_discord_status: { hold: true },
    });
    const fake = host(page);
    await goTo(page, "Settings");
    const startup = checkbox(page, "Start Quobe when you log in");
    await startup.and(page.locator(":enabled")).waitFor();
    // Each section asks for the settings itself.
    expect(await fake.calls("get_settings")).toHaveLength(4);
    expect(await startup.getAttribute("aria-checked")).toBe("false");
    expect(await checkbox(page, "Show a popup when a job reaches Quobe").getAttribute("aria-checked")).toBe("true");
    expect(await startup.evaluate((b) => document.getElementById(b.getAttribute("aria-describedby")!)?.textContent)).toBe(
      "Quobe starts in the tray when you sign in, without opening this window, so a delivery is never missed because it wasn't running.",
    );
    expect(await page.getByRole("heading", { name: "Testing site" }).count()).toBe(0);
    await snap(page, "settings");

    await startup.click();
    await page.waitForFunction(() => document.querySelector('[role="checkbox"]')?.getAttribute("aria-checked") === "true");
    // A click on the label toggles its switch too.
    await page.getByText("Show a popup when a job reaches Quobe", { exact: true }).click();
    await fake.called("set_job_notifications");
    const discord = checkbox(page, "Show what I'm driving on my Discord profile");
    await discord.click();
    await fake.holding("set_discord_status");
    // Saving one switch holds only that one.
    expect(await discord.isDisabled()).toBe(true);
    expect(await startup.isDisabled()).toBe(false);
    expect((await fake.calls()).filter((c) => c.command.startsWith("set_")).map((c) => [c.command, c.args])).toEqual([
      ["set_start_at_login", { enabled: true }],
      ["set_job_notifications", { enabled: false }],
      ["set_discord_status", { enabled: false }],
    ]);
    await fake.release("set_discord_status", { ok: { ...settings, discord_status: false } });
    await page.waitForFunction(() => [...document.querySelectorAll('[role="checkbox"]')].every((b) => !b.hasAttribute("disabled")));
    expect(await discord.getAttribute("aria-checked")).toBe("false");
    await expectClean(page);
    await page.close();
  });

  it("shows a failed save under its switch, which keeps what holds", async () => {
    const page = await openMain({
      set_start_at_login: [{ error: "Couldn't change what starts when you log in: permission denied" }, { hold: true }],
    });
    await goTo(page, "Settings");
    const startup = checkbox(page, "Start Quobe when you log in");
    await startup.and(page.locator(":enabled")).waitFor();
    await startup.click();
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Startup" }) });
    await card.getByRole("alert").waitFor();
    expect(await card.getByRole("alert").textContent()).toBe("Couldn't change what starts when you log in: permission denied");
    expect(await startup.getAttribute("aria-checked")).toBe("false");
    await snap(page, "settings-save-failed", card);
    await startup.click();
    await card.getByRole("alert").waitFor({ state: "detached" });
    await page.close();
  });

  it("keeps a switch disabled for the visit when its settings could not be read", async () => {
    // Startup is the first section to ask.
    const page = await openMain({ get_settings: [{ error: "Couldn't read the settings." }, { ok: settings }] });
    await goTo(page, "Settings");
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Startup" }) });
    await card.getByRole("alert").getByText("Couldn't read the settings.").waitFor();
    await checkbox(page, "Show a popup when a job reaches Quobe").and(page.locator(":enabled")).waitFor();
    expect(await checkbox(page, "Start Quobe when you log in").isDisabled()).toBe(true);
    expect(await checkbox(page, "Start Quobe when you log in").getAttribute("aria-checked")).toBe("false");
    await page.close();
  });

  it("says why the window stands in for the tray icon on a desktop without a tray, and offers to quit", async () => {
    const hint = (page: Page) =>
      checkbox(page, "Start Quobe when you log in").evaluate(
        (b) => document.getElementById(b.getAttribute("aria-describedby")!)?.textContent,
      );
    const page = await openMain({
      get_settings: { ok: { ...settings, tray_available: false } },
      set_start_at_login: { ok: { ...settings, start_at_login: true } },
      quit: { ok: null },
    });
    await goTo(page, "Settings");
    const startup = checkbox(page, "Start Quobe when you log in");
    await startup.and(page.locator(":enabled")).waitFor();
    expect(await hint(page)).toBe(
      "This desktop has no system tray, so this window stands in for Quobe's icon: when you log in Quobe starts with it minimised, and closing it minimises it while Quobe keeps tracking. Once a system tray appears, Quobe moves into it. To stop Quobe, quit it here.",
    );
    await snap(page, "settings-no-tray", page.locator("section", { has: page.getByRole("heading", { name: "Startup" }) }));
    // The tray menu's Quit is missing: the card has it.
    const quit = page.getByRole("button", { name: "Quit Quobe" });
    await quit.click();
    await host(page).called("quit");
    // Every answer says anew whether there is a tray: one that appeared takes the note away, and the
    // Quit with it.
    await startup.click();
    await expect.poll(() => hint(page)).toMatch(/^Quobe starts in the tray when you sign in/);
    expect(await quit.count()).toBe(0);
    await page.close();
  });

  it("has no Startup section where starting at login is not supported", async () => {
    const page = await openMain({ get_settings: { ok: { ...settings, start_at_login_supported: false } } });
    await goTo(page, "Settings");
    await checkbox(page, "Show a popup when a job reaches Quobe").and(page.locator(":enabled")).waitFor();
    await page.getByRole("heading", { name: "Startup" }).waitFor({ state: "detached" });
    await page.close();
  });

  it.each([
    ["on, with a problem and one job", { on: true, queued: 1, last_sent_at: null, problem: "the testing site answered 503" }, "Testing site: the testing site answered 503. 1 job waits here for up to 3 days."],
    ["on, with a problem and two jobs", { on: true, queued: 2, last_sent_at: null, problem: "timed out" }, "Testing site: timed out. 2 jobs wait here for up to 3 days."],
    ["on and sent", { on: true, queued: 0, last_sent_at: "five minutes ago", problem: null }, "Testing site: last sent 5 min ago."],
    ["on, nothing sent", { on: true, queued: 0, last_sent_at: null, problem: null }, "Testing site: nothing sent yet."],
    ["off", { on: false, queued: 0, last_sent_at: null, problem: null }, "Off: nothing goes to the testing site."],
  ])("shows the testing site %s", async (_name, shown, line) => {
    const testing = { ...shown, last_sent_at: shown.last_sent_at && new Date(Date.now() - 300_000).toISOString() };
    const page = await openMain({ get_status: { ok: { ...linked, testing } }, set_testing_copy: { ok: settings } });
    await goTo(page, "Settings");
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Testing site" }) });
    const live = card.locator('[aria-live="polite"]');
    await live.waitFor();
    expect(await live.textContent()).toBe(line);
    if (testing.problem && testing.queued === 1) await snap(page, "settings-testing", card);
    const box = checkbox(page, "Also send to the testing site");
    expect(await box.getAttribute("aria-checked")).toBe(String(testing.on));
    // The switch follows the status, not the command's answer.
    await box.and(page.locator(":enabled")).click();
    await host(page).called("set_testing_copy");
    expect((await host(page).calls("set_testing_copy"))[0].args).toEqual({ enabled: !testing.on });
    await page.waitForFunction(() => ![...document.querySelectorAll('[role="checkbox"]')].some((b) => b.hasAttribute("disabled")));
    expect(await box.getAttribute("aria-checked")).toBe(String(testing.on));
    await host(page).emit("status", { ...linked, testing: { ...testing, on: !testing.on } });
    await page.waitForFunction(
      (on) => [...document.querySelectorAll('[role="checkbox"]')].at(-1)?.getAttribute("aria-checked") === String(on),
      !testing.on,
    );
    await page.close();
  });

  it("unlinks at the first click, disabled while the command runs", async () => {
    const page = await openMain({ unlink: { hold: true } });
    const fake = host(page);
    await goTo(page, "Settings");
    const account = page.locator("section", { has: page.getByRole("heading", { name: "Account" }) });
    expect((await account.innerText()).replace(/\s+/g, " ")).toContain(
      "Logging jobs for marta_k. Unlinking stops uploads from this PC; jobs already sent stay on your profile.",
    );
    const unlink = page.getByRole("button", { name: "Unlink this tracker" });
    await unlink.click();
    await fake.holding("unlink");
    expect(await unlink.isDisabled()).toBe(true);
    await fake.release("unlink", { ok: null });
    await fake.emit("status", unlinked);
    await page.getByText("Link this tracker to your account").waitFor();
    expect(await page.getByRole("heading", { name: "Account", exact: true }).count()).toBe(0);
    await page.close();
  });

  it("opens the log folder, and shows why it could not until the next click", async () => {
    const page = await openMain({ open_log_folder: [{ error: "Couldn't open /home/marta/.local/share/app.quobe.tracker: no file manager" }, { hold: true }] });
    await goTo(page, "Settings");
    const card = page.locator("section", { has: page.getByRole("heading", { name: "Log" }) });
    await card.getByRole("button", { name: "Open log folder" }).click();
    await card.getByRole("alert").waitFor();
    expect(await card.getByRole("alert").textContent()).toBe(
      "Couldn't open /home/marta/.local/share/app.quobe.tracker: no file manager",
    );
    await snap(page, "settings-log-failed", card);
    await card.getByRole("button", { name: "Open log folder" }).click();
    await card.getByRole("alert").waitFor({ state: "detached" });
    await page.close();
  });
});

describe("the Updates card", () => {
  const card = (page: Page) => page.locator("section", { has: page.getByRole("heading", { name: "Updates" }) });

  it.each([
    ["idle", { state: "idle" }, "You have Quobe 0.7.1. Quobe looks for new versions by itself and asks before installing one.", "Check for updates", true],
    ["checking", { state: "checking" }, "You have Quobe 0.7.1. Looking for a new version…", "Checking…", false],
    ["up_to_date", { state: "up_to_date" }, "You have Quobe 0.7.1. That's the newest version.", "Check for updates", true],
    ["available", { state: "available", version: "0.8.0", notes: "Faster start.\nThe map follows your truck." }, "You have Quobe 0.7.1. Version 0.8.0 is ready to install.", "Install and restart", true],
    ["downloading", { state: "downloading", downloaded: 1_500_000, total: 12_000_000 }, "You have Quobe 0.7.1. Downloading 1.5 of 12.0 MB…", "Check for updates", false],
    ["installing", { state: "installing" }, "You have Quobe 0.7.1. Installing. Quobe restarts in a moment.", "Check for updates", false],
    ["failed", { state: "failed", message: "Couldn't check for updates: no route to host" }, "You have Quobe 0.7.1. The last attempt didn't work.", "Check for updates", true],
  ] as const)("%s", async (name, info, line, button, enabled) => {
    const page = await openMain({ get_update: { ok: update(info) } });
    await goTo(page, "Settings");
    const updates = card(page);
    await updates.getByText(line).waitFor();
    expect(await updates.getByRole("button", { name: button }).isEnabled()).toBe(enabled);
    if (name === "available") {
      expect(await updates.getByRole("heading", { name: "What's new in 0.8.0" }).count()).toBe(1);
      expect(await updates.getByText("Faster start.").innerText()).toBe("Faster start.\nThe map follows your truck.");
    }
    if (name === "failed") expect(await updates.getByRole("alert").textContent()).toBe("Couldn't check for updates: no route to host");
    if (name === "available" || name === "failed" || name === "downloading") await snap(page, `settings-update-${name}`, updates);
    await page.close();
  });

  it("checks on request, and waits for the delivery to end before it installs", async () => {
    const page = await openMain({ get_update: { ok: update({ state: "up_to_date" }) }, check_update: { hold: true } });
    const fake = host(page);
    await goTo(page, "Settings");
    const updates = card(page);
    await updates.getByRole("button", { name: "Check for updates" }).click();
    await fake.holding("check_update");
    await fake.emit("update", update({ state: "checking" }));
    await updates.getByRole("button", { name: "Checking…" }).waitFor();
    const available = update({ state: "available", version: "0.8.0", notes: null });
    await fake.emit("update", available);
    await fake.release("check_update", { ok: available });
    await fake.emit("status", driving);
    await updates.getByText("Installing restarts Quobe, so it waits until you finish the delivery you're on.").waitFor();
    expect(await updates.getByRole("button", { name: "Install and restart" }).isDisabled()).toBe(true);
    expect(await updates.getByRole("heading").allTextContents()).toEqual(["Updates"]);
    await snap(page, "settings-update-waiting", updates);
    await fake.emit("status", linked);
    await updates.getByRole("button", { name: "Install and restart" }).and(page.locator(":enabled")).waitFor();
    await page.close();
  });

  it("shows a failed command in place of the state's message", async () => {
    const page = await openMain({
      get_update: { ok: update({ state: "failed", message: "Couldn't check for updates: no route to host" }) },
      check_update: { error: "The update service is not set up." },
    });
    await goTo(page, "Settings");
    const updates = card(page);
    await updates.getByRole("alert").getByText("no route to host", { exact: false }).waitFor();
    await updates.getByRole("button", { name: "Check for updates" }).click();
    await updates.getByText("The update service is not set up.").waitFor();
    expect(await updates.getByRole("alert").count()).toBe(1);
    await page.close();
  });
});
