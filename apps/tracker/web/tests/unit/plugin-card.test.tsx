// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Game, GameReport, PluginError } from "../../src/lib/types";
import type { GamesView } from "../../src/main/games-store";
import { PluginCard } from "../../src/main/plugin";

afterEach(cleanup);

function game(id: Game, change: Partial<GameReport> = {}): GameReport {
  const name = id === "ets2" ? "Euro Truck Simulator 2" : "American Truck Simulator";
  return {
    game: id,
    name,
    installed: true,
    folder: `/steam/${id}`,
    plugins_folder: `/steam/${id}/bin/linux_x64/plugins`,
    plugin: "missing",
    old_plugin: false,
    ...change,
  };
}

function store(list: GameReport[], change: Partial<GamesView> = {}): GamesView {
  return {
    report: { supported: true, steam_found: true, games: list },
    error: null,
    installing: null,
    fresh: [],
    refresh: vi.fn(async () => {}),
    install: vi.fn(async () => null),
    removeOld: vi.fn(async () => null),
    dismissFresh: vi.fn(),
    ...change,
  };
}

const text = (element: Element | null) => element?.textContent?.replace(/\s+/g, " ").trim();

describe("PluginCard", () => {
  it.each([
    [
      "one game without the plug-in",
      [game("ets2"), game("ats", { installed: false, plugin: null, plugins_folder: null })],
      "Install the telemetry plugin",
      "Quobe reads your deliveries through its own small open-source plugin in the game's folder. It goes into:",
      ["Euro Truck Simulator 2/steam/ets2/bin/linux_x64/plugins"],
      "Install plugin",
    ],
    [
      "one missing and one of another build",
      [game("ets2", { plugin: "other_build" }), game("ats")],
      "Install the telemetry plugin",
      "Quobe reads your deliveries through its own small open-source plugin in the game's folder. It goes into each of these:",
      ["Euro Truck Simulator 2/steam/ets2/bin/linux_x64/plugins", "American Truck Simulator/steam/ats/bin/linux_x64/plugins"],
      "Install plugin",
    ],
    [
      "both of another build",
      [game("ets2", { plugin: "other_build" }), game("ats", { plugin: "other_build" })],
      "Update the telemetry plugin",
      "The plugin in the game's folder comes from another Quobe version, and this tracker needs its own. Close the game first. It goes into each of these:",
      ["Euro Truck Simulator 2/steam/ets2/bin/linux_x64/plugins", "American Truck Simulator/steam/ats/bin/linux_x64/plugins"],
      "Update plugin",
    ],
  ])("asks to install for %s", (_name, list, heading, body, items, button) => {
    render(<PluginCard games={store(list)} primary openSettings={() => {}} />);
    expect(screen.getByRole("heading").textContent).toBe(heading);
    expect(screen.getByText(/It goes into/).textContent).toBe(body);
    expect(screen.getAllByRole("listitem").map(text)).toEqual(items);
    expect(screen.getByRole("button").textContent).toBe(button);
  });

  it.each([
    ["no report yet", { report: null }],
    ["every installed game has it", { report: { supported: true, steam_found: true, games: [game("ets2", { plugin: "ours", old_plugin: true })] } }],
    ["a game that is not installed", { report: { supported: true, steam_found: true, games: [game("ets2", { installed: false, plugin: null })] } }],
    ["an unreadable plug-in", { report: { supported: true, steam_found: true, games: [game("ets2", { plugin: "unreadable" })] } }],
  ])("draws nothing with %s", (_name, change) => {
    const { container } = render(<PluginCard games={store([], change)} primary openSettings={() => {}} />);
    expect(container.innerHTML).toBe("");
  });

  it("confirms a fresh install with what to do in the games, until Got it", () => {
    const games = store([game("ets2", { plugin: "ours" }), game("ats", { plugin: "ours", old_plugin: true })], {
      fresh: ["ats", "ets2"],
    });
    const openSettings = vi.fn();
    render(<PluginCard games={games} primary={false} openSettings={openSettings} />);
    expect(screen.getByRole("heading").textContent).toBe("Plugin installed");
    // In the order of the report, not of the installs.
    expect(screen.getByText(/The next time/).textContent).toBe(
      'The next time Euro Truck Simulator 2 and American Truck Simulator starts, it shows an "SDK features" notice. Choose OK there once and Quobe can read your deliveries. If the game is open now, restart it.',
    );
    expect(text(screen.getByText(/still in the folder/))).toBe(
      "The plugin Quobe 0.1 used is still in the folder of American Truck Simulator, and it crashes the game when you close it. You can remove it under Games in Settings",
    );
    fireEvent.click(screen.getByRole("button", { name: "You can remove it under Games in Settings" }));
    expect(openSettings).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(games.dismissFresh).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, "border-primary", "bg-primary"],
    [false, null, "border-control-border"],
  ])("marks the card as the main action when primary is %s", (primary, cardClass, buttonClass) => {
    const { container } = render(<PluginCard games={store([game("ets2")])} primary={primary} openSettings={() => {}} />);
    const card = container.firstElementChild!;
    if (cardClass) expect(card.classList).toContain(cardClass);
    else expect(card.classList).not.toContain("border-primary");
    expect(screen.getByRole("button").classList).toContain(buttonClass);
  });

  it.each([
    [[game("ets2")], "Installing…"],
    [[game("ets2", { plugin: "other_build" })], "Updating…"],
  ])("holds its button while an operation runs", (list, label) => {
    render(<PluginCard games={store(list, { installing: "ats" })} primary openSettings={() => {}} />);
    const button = screen.getByRole("button", { name: label });
    expect(button.hasAttribute("disabled")).toBe(true);
  });

  it("installs each game in turn and stops at the first failure", async () => {
    const failure: PluginError = { kind: "in_use", message: "Close American Truck Simulator and try again." };
    const install = vi.fn(async (id: Game) => (id === "ats" ? failure : null));
    render(<PluginCard games={store([game("ets2"), game("ats", { plugin: "other_build" })], { install })} primary openSettings={() => {}} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install plugin" })));
    expect(install.mock.calls).toEqual([["ets2"], ["ats"]]);
    expect(screen.getByRole("alert").textContent).toBe("Close American Truck Simulator and try again.");
    expect(screen.getByRole("button").textContent).toBe("Try again");

    install.mockImplementation(async () => null);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stops after the first game when that one fails", async () => {
    const install = vi.fn(async () => ({ kind: "bad_bundle", message: "Install Quobe again." }));
    render(<PluginCard games={store([game("ets2"), game("ats")], { install })} primary openSettings={() => {}} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install plugin" })));
    expect(install.mock.calls).toEqual([["ets2"]]);
  });
});
