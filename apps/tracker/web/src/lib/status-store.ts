import { type Bridge, type Unlisten, bridge as pageBridge, failureText } from "../bridge/bridge";
import { Store } from "./store";
import type { Status } from "./types";

export interface StatusState {
  /** The newest status the page has; null until the first one comes. */
  status: Status | null;
  /** Why the last reading failed, while there is no status to show instead. */
  error: string | null;
}

/** The tracker's status as a page holds it: read with get_status, followed through the "status"
 *  event. Readings and pushes cross on their way; each copy carries the tracker's number for it,
 *  and one older than the copy held is dropped, or an earlier state would come back over a later
 *  one (a queue count going back up, a cleared error showing again). */
export class StatusStore extends Store<StatusState> {
  private registration: Promise<Unlisten> | null = null;

  constructor(private readonly bridge: Bridge = pageBridge()) {
    super({ status: null, error: null });
  }

  /** Reads the status now. */
  readonly read = (): Promise<void> =>
    this.bridge.invoke("get_status").then(this.offer, (failure) => {
      // With a status on screen a failed reading changes nothing: the pushes go on.
      if (this.state.status === null) this.update({ error: failureText(failure) });
    });

  /** Follows the "status" event until `stop`. With `catchUp` it reads once more as soon as the
   *  tracker sends the events: a change between an earlier reading and the registration would
   *  otherwise go unseen until the next push. */
  follow({ catchUp = false }: { catchUp?: boolean } = {}) {
    this.stop();
    const registration = this.bridge.listen("status", ({ payload }) => this.offer(payload));
    this.registration = registration;
    registration.then(
      () => {
        if (catchUp && this.registration === registration) void this.read();
      },
      () => {},
    );
  }

  stop() {
    this.registration?.then((unlisten) => unlisten(), () => {});
    this.registration = null;
  }

  private readonly offer = (status: Status) => {
    const held = this.state.status;
    // The same copy again is fine: it is as new as the one held.
    if (held !== null && status.sequence < held.sequence) return;
    this.update({ status, error: null });
  };
}
