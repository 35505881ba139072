import { type Bridge, bridge as pageBridge, failureText } from "../bridge/bridge";
import { Store } from "../lib/store";
import { readSummary } from "../lib/summary";
import type { Summary } from "../lib/types";

export interface SummaryState {
  summary: Summary | null;
  error: string | null;
  loading: boolean;
}

/** What the pages get of the summary: its state and a way to ask for it now. */
export interface SummaryView extends SummaryState {
  refresh(): void;
}

export const SUMMARY_PERIOD_MS = 300_000;

/** The web service's account summary, read while the tracker is linked: at once, every five
 *  minutes, whenever the window becomes visible and after every accepted upload. */
export class SummaryStore extends Store<SummaryState> {
  private inFlight = false;
  // Bumped when the tracker is unlinked or the store is let go: an answer to a request made
  // before then is dropped, so that an old account's summary never shows over the empty state.
  private generation = 0;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly bridge: Bridge = pageBridge()) {
    super({ summary: null, error: null, loading: false });
  }

  /** Called at the start and whenever the status's `linked` or `last_job_id` changes. */
  follow(linked: boolean) {
    if (!linked) {
      this.stop();
      this.update({ summary: null, error: null, loading: false });
      return;
    }
    if (this.timer === null) {
      this.timer = setInterval(this.refresh, SUMMARY_PERIOD_MS);
      document.addEventListener("visibilitychange", this.onVisibility);
    }
    this.refresh();
  }

  /** Asks for the summary unless a request is under way (then nothing happens). */
  readonly refresh = () => {
    if (this.inFlight) return;
    this.inFlight = true;
    const generation = this.generation;
    this.update({ loading: true });
    this.bridge.invoke("get_summary").then(
      (summary) => {
        if (generation === this.generation) this.update({ summary: readSummary(summary), error: null, loading: false });
      },
      (failure) => {
        if (generation === this.generation) this.update({ error: failureText(failure), loading: false });
      },
    ).finally(() => {
      if (generation === this.generation) this.inFlight = false;
    });
  };

  /** Stops the timer and the visibility handler and forgets the request under way. */
  stop() {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    document.removeEventListener("visibilitychange", this.onVisibility);
    this.generation += 1;
    this.inFlight = false;
    if (this.state.loading) this.update({ loading: false });
  }

  private readonly onVisibility = () => {
    if (document.visibilityState === "visible") this.refresh();
  };
}
