import { type Bridge, bridge as pageBridge, failureText } from "../bridge/bridge";
import { Sequence, Store } from "../lib/store";
import type { Game, GamesReport, PluginError } from "../lib/types";

export interface GamesState {
  report: GamesReport | null;
  error: string | null;
  /** The game whose plug-in is being installed or removed; one at a time for the window. */
  installing: Game | null;
  /** Games whose plug-in this window installed, in that order, until "Got it". */
  fresh: Game[];
}

export interface GamesView extends GamesState {
  refresh(): Promise<void>;
  install(game: Game): Promise<PluginError | null>;
  removeOld(game: Game): Promise<PluginError | null>;
  dismissFresh(): void;
}

/** A failure of the plug-in commands as the error object they reject with; any other failure
 *  becomes one of kind "failed" with its text. */
export function toPluginError(failure: unknown): PluginError {
  if (failure !== null && typeof failure === "object" && "kind" in failure && "message" in failure) {
    const { kind, message } = failure as { kind: unknown; message: unknown };
    return { kind: String(kind), message: String(message) };
  }
  return { kind: "failed", message: failureText(failure) };
}

/** The games report and the plug-in commands, shared by the Live and the Settings page. */
export class GamesStore extends Store<GamesState> {
  // A report answers for the moment it was read. A check takes its number when it starts; an
  // install or removal takes its number when it ends, since its report is read after its own
  // file work. So a check that started before the install ended cannot bring the old state back.
  private readonly sequence = new Sequence();

  constructor(private readonly bridge: Bridge = pageBridge()) {
    super({ report: null, error: null, installing: null, fresh: [] });
  }

  /** Reads the report now and again each time the window gains focus. */
  start() {
    window.addEventListener("focus", this.onFocus);
    void this.refresh();
  }

  stop() {
    window.removeEventListener("focus", this.onFocus);
  }

  readonly refresh = async (): Promise<void> => {
    const ticket = this.sequence.next();
    try {
      const report = await this.bridge.invoke("get_games");
      if (this.sequence.settle(ticket)) this.update({ report, error: null });
    } catch (failure) {
      if (this.sequence.settle(ticket)) this.update({ error: failureText(failure) });
    }
  };

  readonly install = (game: Game) =>
    this.operate("install_plugin", game, (fresh) => (fresh.includes(game) ? fresh : [...fresh, game]));

  readonly removeOld = (game: Game) => this.operate("remove_old_plugin", game, (fresh) => fresh);

  readonly dismissFresh = () => this.update({ fresh: [] });

  private async operate(command: "install_plugin" | "remove_old_plugin", game: Game, fresh: (list: Game[]) => Game[]): Promise<PluginError | null> {
    this.update({ installing: game });
    try {
      const report = await this.bridge.invoke(command, { game });
      this.sequence.settle(this.sequence.next());
      this.update({ report, error: null, fresh: fresh(this.state.fresh) });
      return null;
    } catch (failure) {
      return toPluginError(failure);
    } finally {
      this.update({ installing: null });
    }
  }

  private readonly onFocus = () => void this.refresh();
}
