// The games and their plug-in on the Settings page, in Debian's Chromium against the fake tracker,
// with a screenshot of each state.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import { game, games, linked } from "./fixtures";
import { host, snap } from "./harness";
import { expectClean, goTo, mainWindow } from "./main-window";

const { openMain } = mainWindow();

describe("games and the plug-in", () => {
  const notInstalled = game("ats", { installed: false, folder: null, plugins_folder: null, plugin: null });

  async function openGames(report: unknown, answers: Record<string, Answer | Answer[]> = {}) {
    const page = await openMain({ get_games: { ok: report }, ...answers });
    await goTo(page, "Settings");
    await page.getByRole("heading", { name: "Games" }).waitFor();
    return page;
  }

  const section = (page: Page) => page.locator("section", { has: page.getByRole("heading", { name: "Games" }) });

  it("installs the plug-in, with every plug-in button held while it runs", async () => {
    const before = games(game("ets2", { old_plugin: true }), game("ats", { plugin: "other_build" }));
    const after = games(game("ets2", { plugin: "ours", old_plugin: true }), game("ats", { plugin: "other_build" }));
    const page = await openGames(before, { install_plugin: { hold: true } });
    const fake = host(page);
    const games_ = section(page);
    await games_.getByText("Plugin missing").waitFor();
    expect(await games_.getByText("Plugin needs an update").count()).toBe(1);
    expect(
      await games_.getByText("The quobe-telemetry.so in this game's folder comes from an older or newer Quobe.", { exact: false }).count(),
    ).toBe(1);
    expect(await games_.getByText("The old plugin is still here: scs-telemetry.so").count()).toBe(1);
    await snap(page, "games", games_);

    await games_.getByRole("button", { name: "Install plugin" }).click();
    await fake.holding("install_plugin");
    expect((await fake.calls("install_plugin"))[0].args).toEqual({ game: "ets2" });
    // The old plug-in's box belongs to the game under work, so it says so as well.
    const buttons = ["Installing…", "Update plugin", "Removing…", "Check again"];
    for (const name of buttons) expect(await games_.getByRole("button", { name }).isDisabled(), name).toBe(true);
    await snap(page, "games-installing", games_);

    await fake.release("install_plugin", { ok: after });
    await games_.getByText("Plugin installed").waitFor();
    const notice = games_.getByRole("status");
    expect(await notice.textContent()).toBe(
      'The next time Euro Truck Simulator 2 starts, it shows an "SDK features" notice. Choose OK there once and Quobe can read your deliveries. If the game is open now, restart it.',
    );
    expect(await games_.getByRole("button", { name: "Reinstall" }).isEnabled()).toBe(true);
    await snap(page, "games-installed", games_);

    // Updating the other build works the same way, with its own words.
    await fake.answer("install_plugin", { hold: true });
    await games_.getByRole("button", { name: "Update plugin" }).click();
    await games_.getByRole("button", { name: "Updating…" }).waitFor();
    await fake.release("install_plugin", { ok: games(game("ets2", { plugin: "ours", old_plugin: true }), game("ats", { plugin: "ours" })) });
    await games_.getByRole("status").nth(1).waitFor();
    expect(await games_.getByText("Plugin installed").count()).toBe(2);
    await expectClean(page);
    await page.close();
  });

  it("removes the old plug-in", async () => {
    const page = await openGames(games(game("ets2", { plugin: "other_build", old_plugin: true }), notInstalled), {
      remove_old_plugin: { hold: true },
    });
    const fake = host(page);
    const games_ = section(page);
    await games_.getByRole("button", { name: "Remove old plugin" }).click();
    await fake.holding("remove_old_plugin");
    expect((await fake.calls("remove_old_plugin"))[0].args).toEqual({ game: "ets2" });
    // The game is under work: its own button says so too.
    expect(await games_.getByRole("button", { name: "Removing…" }).isDisabled()).toBe(true);
    expect(await games_.getByRole("button", { name: "Updating…" }).isDisabled()).toBe(true);
    await snap(page, "games-removing", games_);
    await fake.release("remove_old_plugin", { ok: games(game("ets2", { plugin: "other_build" }), notInstalled) });
    await games_.getByText("The old plugin is still here", { exact: false }).waitFor({ state: "detached" });
    expect(await games_.getByRole("button", { name: "Update plugin" }).isEnabled()).toBe(true);
    await page.close();
  });

  const failures: [string, unknown, string][] = [
    ["game_not_found", { kind: "game_not_found", message: "Euro Truck Simulator 2 was not found on this PC." }, "Euro Truck Simulator 2 was not found on this PC."],
    ["in_use", { kind: "in_use", message: "quobe-telemetry.so in /games/ets2/bin/linux_x64/plugins is in use. Close Euro Truck Simulator 2 and try again." }, "quobe-telemetry.so in /games/ets2/bin/linux_x64/plugins is in use. Close Euro Truck Simulator 2 and try again."],
    ["no_permission", { kind: "no_permission", message: "Linux did not let Quobe change /games/ets2/bin/linux_x64/plugins, which belongs to root. Make it writable for your user (for example with chown or chmod) and try again." }, "Linux did not let Quobe change /games/ets2/bin/linux_x64/plugins, which belongs to root. Make it writable for your user (for example with chown or chmod) and try again."],
    ["bad_bundle", { kind: "bad_bundle", message: "Quobe's own copy of the plugin is missing or damaged. Install Quobe again." }, "Quobe's own copy of the plugin is missing or damaged. Install Quobe again."],
    ["failed", { kind: "failed", message: "Couldn't install the plugin in /games: the file was written but does not read back the same" }, "Couldn't install the plugin in /games: the file was written but does not read back the same"],
    ["a plain text", "invalid args `game` for command `install_plugin`", "invalid args `game` for command `install_plugin`"],
  ];

  it.each(failures)("shows an install failure (%s) under its game", async (kind, failure, text) => {
    const page = await openGames(games(game("ets2"), notInstalled), { install_plugin: { error: failure } });
    const games_ = section(page);
    await games_.getByRole("button", { name: "Install plugin" }).click();
    const alert = games_.getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe(text);
    expect(await games_.getByRole("button", { name: "Install plugin" }).isEnabled()).toBe(true);
    if (kind === "in_use") await snap(page, "games-install-failed", games_);
    // The next press clears the text before it tries.
    await host(page).answer("install_plugin", { hold: true });
    await games_.getByRole("button", { name: "Install plugin" }).click();
    await alert.waitFor({ state: "detached" });
    await page.close();
  });

  it("shows a failed removal in the old plug-in's box", async () => {
    const message = "The scs-telemetry.so in /games/ets2/bin/linux_x64/plugins is not the one Quobe installed, so Quobe left it alone.";
    const page = await openGames(games(game("ets2", { plugin: "ours", old_plugin: true }), notInstalled), {
      remove_old_plugin: { error: { kind: "not_the_old_plugin", message } },
    });
    const games_ = section(page);
    await games_.getByRole("button", { name: "Remove old plugin" }).click();
    await games_.getByRole("alert").waitFor();
    expect(await games_.getByRole("alert").textContent()).toBe(message);
    await snap(page, "games-remove-failed", games_);
    await page.close();
  });

  it.each([
    ["checking", { hold: true }, "Checking your games"],
    ["steam-missing", { ok: { supported: true, steam_found: false, games: [] } }, "Steam was not found on this PC. Quobe looks for ETS2 and ATS in your Steam libraries. Install the game through Steam, then check again."],
    ["unsupported", { ok: { supported: false, steam_found: false, games: [] } }, "Game telemetry is Linux-only. On this computer Quobe can't read ETS2 or ATS, so there is nothing to install here."],
    ["check-failed", { error: "The blocking task was cancelled." }, "Couldn't check your games: The blocking task was cancelled."],
  ] as const)("shows the games section while %s", async (name, answer, text) => {
    const page = await openMain({ get_games: answer as Answer });
    await goTo(page, "Settings");
    const games_ = section(page);
    if (name === "checking") {
      await games_.locator('[aria-busy="true"]').waitFor();
      expect(await games_.locator('[aria-busy="true"]').getAttribute("aria-label")).toBe(text);
    } else {
      await games_.getByText(text, { exact: true }).waitFor();
    }
    expect(await games_.getByRole("button", { name: "Check again" }).count()).toBe(name === "unsupported" ? 0 : 1);
    await snap(page, `games-${name}`, games_);
    await page.close();
  });

  it("lists a game that is not installed, with its old plug-in still removable", async () => {
    const page = await openGames(games(game("ets2", { plugin: null }), { ...notInstalled, old_plugin: true }));
    const games_ = section(page);
    await games_.getByText("Not found in your Steam libraries.").waitFor();
    expect(await games_.getByText("Not installed").count()).toBe(2);
    expect(await games_.getByRole("button", { name: /plugin|Reinstall/ }).allTextContents()).toEqual(["Remove old plugin"]);
    await page.close();
  });

  it("checks again on request and when the window gains focus; rows give way to a failed check", async () => {
    const page = await openGames(games(game("ets2", { plugin: "ours" }), notInstalled));
    const fake = host(page);
    const games_ = section(page);
    await games_.getByText("Plugin installed").waitFor();
    await fake.answer("get_games", [{ hold: true }, { error: "The blocking task panicked." }, { ok: games(game("ets2", { plugin: "missing" }), notInstalled) }]);
    await games_.getByRole("button", { name: "Check again" }).click();
    await fake.holding("get_games");
    expect(await games_.getByRole("button", { name: "Check again" }).isDisabled()).toBe(true);
    expect(await games_.getByRole("button", { name: "Check again" }).locator("svg").getAttribute("class")).toContain("animate-spin");
    await fake.release("get_games", { error: "The blocking task panicked." });
    await games_.getByText("Couldn't check your games: The blocking task panicked.").waitFor();
    expect(await games_.getByText("Euro Truck Simulator 2").count()).toBe(0);

    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await fake.called("get_games", 3);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await games_.getByText("Plugin missing").waitFor();
    await page.close();
  });

  it("keeps the report of a finished install over a check that started before it ended", async () => {
    const page = await openGames(games(game("ets2"), notInstalled), { install_plugin: { hold: true } });
    const fake = host(page);
    const games_ = section(page);
    await games_.getByRole("button", { name: "Install plugin" }).click();
    await fake.holding("install_plugin");
    await fake.answer("get_games", { hold: true });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await fake.holding("get_games");
    await fake.release("install_plugin", { ok: games(game("ets2", { plugin: "ours" }), notInstalled) });
    await games_.getByText("Plugin installed").waitFor();
    await fake.release("get_games", { ok: games(game("ets2"), notInstalled) });
    await fake.emit("status", { ...linked, queued: 2 });
    await page.locator("aside").getByText("Linked, 2 waiting").waitFor();
    expect(await games_.getByText("Plugin installed").count()).toBe(1);
    await page.close();
  });
});
