// The tracker's commands and events as the pages use them: each command's named arguments and
// what it resolves with, each event's value. `invoke` and `listen` take their names from here, so
// a misspelt name, a missing or wrong argument or a result read as the wrong type does not compile.

import type { Game, GamesReport, PairingInfo, PopupNotice, Settings, Status, UpdateInfo } from "../lib/types";

/** A command that takes no arguments. */
type NoArgs = Record<string, never>;
type Switch = { enabled: boolean };
type Height = { height: number };

type Command<Args, Result> = { args: Args; result: Result };

/** Every command the tracker answers, by its exact name. A failure is not part of the result: it
 *  rejects (see bridge.ts). */
export interface Commands {
  get_status: Command<NoArgs, Status>;
  /** The web service's account summary as the service wrote it, null while not linked; the pages
   *  take it through readSummary (lib/summary.ts). */
  get_summary: Command<NoArgs, unknown>;
  start_link: Command<NoArgs, PairingInfo>;
  cancel_link: Command<NoArgs, null>;
  unlink: Command<NoArgs, null>;
  retry_uploads: Command<NoArgs, null>;

  get_games: Command<NoArgs, GamesReport>;
  /** Both reject with a PluginError rather than a text. */
  install_plugin: Command<{ game: Game }, GamesReport>;
  remove_old_plugin: Command<{ game: Game }, GamesReport>;

  get_settings: Command<NoArgs, Settings>;
  set_start_at_login: Command<Switch, Settings>;
  set_job_notifications: Command<Switch, Settings>;
  set_discord_status: Command<Switch, Settings>;
  set_testing_copy: Command<Switch, Settings>;
  open_log_folder: Command<NoArgs, null>;

  get_update: Command<NoArgs, UpdateInfo>;
  check_update: Command<NoArgs, UpdateInfo>;
  /** A success ends the tracker before it answers; the progress comes through the "update" event. */
  install_update: Command<NoArgs, null>;

  /** A page of the website, by its path ("/dashboard"). */
  open_site: Command<{ path: string }, null>;
  km_to_miles: Command<{ km: number }, number>;

  /** The answers to the close-to-tray notice. */
  keep_open: Command<NoArgs, null>;
  hide_to_tray: Command<NoArgs, null>;
  quit: Command<NoArgs, null>;

  tray_panel_fit: Command<Height, null>;
  tray_panel_hide: Command<NoArgs, null>;
  tray_panel_open_app: Command<NoArgs, null>;

  popup_notice: Command<NoArgs, PopupNotice | null>;
  popup_fit: Command<Height, null>;
  popup_close: Command<NoArgs, null>;

  // For developers: showing a popup or the tray panel with made-up data, and replaying a drive.
  test_popup: Command<{ kind: string }, null>;
  test_tray_panel: Command<NoArgs, null>;
  start_replay: Command<NoArgs, null>;
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandResult<C extends CommandName> = Commands[C]["result"];

/** What follows the name in a call: nothing (or {}) for a command without arguments, else its
 *  arguments. */
export type ArgsOf<C extends CommandName> = CommandArgs<C> extends NoArgs ? [args?: NoArgs] : [args: CommandArgs<C>];

/** The commands that take no arguments. */
export type PlainCommand = { [C in CommandName]: CommandArgs<C> extends NoArgs ? C : never }[CommandName];

/** Every event the tracker sends, by its name, with its value. */
export interface Events {
  status: Status;
  update: UpdateInfo;
  /** The first close of the main window: the page asks what to do. */
  "tray-notice": null;
}

export type EventName = keyof Events;
