import { type Bridge, bridge as pageBridge } from "../bridge/bridge";
import { Sequence, Store } from "../lib/store";
import type { PopupNotice } from "../lib/types";

export const SHOW_MS = 8_000;
export const FLAGGED_SHOW_MS = 14_000;
/** How long the card slides out before its window closes. */
export const LEAVE_MS = 200;

/** How long a notice stays: a job held for review has more to read. */
export function displayTime(notice: Pick<PopupNotice, "status">): number {
  return notice.status === "flagged" ? FLAGGED_SHOW_MS : SHOW_MS;
}

/** Set on the page's window by the tracker while the window is not on the screen yet; the event
 *  below says when it is. A page without it (in a browser) is on the screen from the start. */
const OFF_SCREEN = "quobeOffScreen";
const ON_SCREEN_EVENT = "quobe-on-screen";
/** The tracker's word that the pointer has left the window, which the page's own pointer events
 *  may not bring when it leaves fast, jumps away or is taken by the game. */
const POINTER_LEFT_EVENT = "quobe-pointer-left";

const offScreen = () => (window as unknown as Record<string, unknown>)[OFF_SCREEN] === true;

export interface PopupState {
  notice: PopupNotice | null;
  /** The card slides out; the window closes at the end of it. */
  leaving: boolean;
  /** How many notices have been shown; each starts the countdown bar again. */
  shown: number;
  /** The window is on the screen: the card enters and its time runs only from then on. */
  onScreen: boolean;
}

type Timer = ReturnType<typeof setTimeout>;

const now = () => performance.now();

/** The job popup's notice and its life: read from the tracker at the start and whenever it says a
 *  newer one waits, shown for its display time (which stops while the pointer rests on the card),
 *  then slid out and the window closed. */
export class PopupStore extends Store<PopupState> {
  // Answers of popup_notice may cross; an older one never replaces a newer one.
  private readonly sequence = new Sequence();
  private reading = 0;
  private hovered = false;
  /** Display time still to run. */
  private remaining = 0;
  private countdown: { timer: Timer; startedAt: number } | null = null;
  /** The close that ends a dismissal, due at `at`; its timer is withheld while a notice is read. */
  private closing: { timer: Timer | null; at: number } | null = null;
  private closed = false;

  constructor(private readonly bridge: Bridge = pageBridge()) {
    super({ notice: null, leaving: false, shown: 0, onScreen: !offScreen() });
  }

  start() {
    window.addEventListener("quobe-notice", this.read);
    window.addEventListener(ON_SCREEN_EVENT, this.cameOnScreen);
    window.addEventListener(POINTER_LEFT_EVENT, this.pointerLeft);
    this.read();
  }

  stop() {
    window.removeEventListener("quobe-notice", this.read);
    window.removeEventListener(ON_SCREEN_EVENT, this.cameOnScreen);
    window.removeEventListener(POINTER_LEFT_EVENT, this.pointerLeft);
    this.pauseCountdown();
    if (this.closing?.timer) clearTimeout(this.closing.timer);
    this.closing = null;
  }

  /** Reads the notice the tracker holds. */
  readonly read = () => {
    // Once the window has been asked to close, it goes whatever comes.
    if (this.closed) return;
    const ticket = this.sequence.next();
    this.reading += 1;
    // A notice that comes while the card slides out must not be closed with the window unseen:
    // the close waits until the notice has been read.
    if (this.closing?.timer) {
      clearTimeout(this.closing.timer);
      this.closing.timer = null;
    }
    this.bridge
      .invoke("popup_notice")
      .then(
        (notice) => {
          if (!this.sequence.settle(ticket)) return;
          if (notice) {
            this.show(notice);
          } else if (!this.closing) {
            this.pauseCountdown();
            this.update({ notice: null, leaving: false });
          }
        },
        () => {},
      )
      .finally(() => {
        this.reading -= 1;
        this.closeWhenDue();
      });
  };

  private readonly cameOnScreen = () => {
    if (this.state.onScreen) return;
    this.update({ onScreen: true });
    this.runCountdown();
  };

  private readonly pointerLeft = () => this.hover(false);

  /** The pointer entered (true) or left (false) the card. */
  readonly hover = (over: boolean) => {
    this.hovered = over;
    if (over) this.pauseCountdown();
    else this.runCountdown();
  };

  /** Slides the card out and closes the window after it. */
  readonly dismiss = () => {
    if (!this.state.notice || this.state.leaving) return;
    this.pauseCountdown();
    this.update({ leaving: true });
    this.closing = { timer: null, at: now() + LEAVE_MS };
    this.closeWhenDue();
  };

  private show(notice: PopupNotice) {
    this.pauseCountdown();
    // A close under way is withdrawn: the newer notice has not been seen yet.
    if (this.closing?.timer) clearTimeout(this.closing.timer);
    this.closing = null;
    // Its whole display time, however long the notice it replaces had been up.
    this.remaining = displayTime(notice);
    this.update({ notice, leaving: false, shown: this.state.shown + 1 });
    this.runCountdown();
  }

  private runCountdown() {
    if (this.countdown || this.hovered || !this.state.onScreen || !this.state.notice || this.state.leaving) return;
    const timer = setTimeout(() => {
      this.countdown = null;
      this.remaining = 0;
      this.dismiss();
    }, Math.max(0, this.remaining));
    this.countdown = { timer, startedAt: now() };
  }

  private pauseCountdown() {
    if (!this.countdown) return;
    clearTimeout(this.countdown.timer);
    this.remaining -= now() - this.countdown.startedAt;
    this.countdown = null;
  }

  private closeWhenDue() {
    const closing = this.closing;
    if (!closing || closing.timer || this.reading > 0) return;
    closing.timer = setTimeout(() => {
      this.closing = null;
      this.closed = true;
      this.bridge.invoke("popup_close").catch(() => {});
    }, Math.max(0, closing.at - now()));
  }
}
