import { type Bridge, type Unlisten, bridge as pageBridge, failureText } from "../bridge/bridge";
import { Sequence, Store } from "../lib/store";
import type { UpdateInfo } from "../lib/types";

export interface UpdateStoreState {
  info: UpdateInfo | null;
  error: string | null;
}

export interface UpdateView extends UpdateStoreState {
  check(): void;
  install(): void;
}

/** The self-update's state: read once, then followed through the "update" event. */
export class UpdateStore extends Store<UpdateStoreState> {
  // An "update" event is newer than any answer still on its way; such an answer is dropped.
  private readonly sequence = new Sequence();
  private registration: Promise<Unlisten> | null = null;

  constructor(private readonly bridge: Bridge = pageBridge()) {
    super({ info: null, error: null });
  }

  start() {
    this.ask("get_update").catch((failure) => this.update({ error: failureText(failure) }));
    this.registration = this.bridge.listen("update", ({ payload }) => {
      this.sequence.settle(this.sequence.next());
      this.update({ info: payload });
    });
    this.registration.catch(() => {});
  }

  stop() {
    this.registration?.then((unlisten) => unlisten(), () => {});
    this.registration = null;
  }

  readonly check = () => {
    this.update({ error: null });
    this.ask("check_update").catch((failure) => this.update({ error: failureText(failure) }));
  };

  readonly install = () => {
    this.update({ error: null });
    // Progress comes through the "update" event; a success ends the tracker before it answers.
    this.bridge.invoke("install_update").catch((failure) => this.update({ error: failureText(failure) }));
  };

  private async ask(command: "get_update" | "check_update") {
    const ticket = this.sequence.next();
    const info = await this.bridge.invoke(command);
    if (this.sequence.settle(ticket)) this.update({ info });
  }
}
