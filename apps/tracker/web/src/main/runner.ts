import { type Bridge, bridge as pageBridge, failureText } from "../bridge/bridge";
import type { PlainCommand } from "../bridge/commands";
import { Store } from "../lib/store";

export interface RunnerState {
  /** A command started through `run` is under way. */
  busy: boolean;
  /** The text of the last failed run, until the next run starts. */
  error: string | null;
}

/** Runs the commands that change the account or send jobs (link, unlink, send now): their
 *  results come back through the "status" event, so only the busy flag and a failure's text are
 *  kept here. A second run is not refused; the flag stays up until every run has ended. */
export class CommandRunner extends Store<RunnerState> {
  private running = 0;

  constructor(private readonly bridge: Bridge = pageBridge()) {
    super({ busy: false, error: null });
  }

  readonly run = async (command: PlainCommand): Promise<void> => {
    this.running += 1;
    this.update({ busy: true, error: null });
    try {
      await this.bridge.invoke(command);
    } catch (failure) {
      this.update({ error: failureText(failure) });
    } finally {
      this.running -= 1;
      if (this.running === 0) this.update({ busy: false });
    }
  };
}
