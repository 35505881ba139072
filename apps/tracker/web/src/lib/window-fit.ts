import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke } from "../bridge/bridge";

/** The margin around the card of a small window, above and below together. */
export const CARD_MARGIN = 32;

type FitCommand = "tray_panel_fit" | "popup_fit";

/** The tallest each small window is made, whatever height its page asks for. */
const WINDOW_MAX_HEIGHT: Record<FitCommand, number> = { tray_panel_fit: 640, popup_fit: 600 };

/** The tallest a card may be to stay whole in its window, margin included. */
export function maxCardHeight(command: FitCommand): number {
  return WINDOW_MAX_HEIGHT[command] - CARD_MARGIN;
}

/** Set on the page's window by the tracker where the desktop cannot show through the small window
 *  (an X11 desktop without a compositing manager draws its transparent margin black); the event
 *  says it changed. The card then fills its window: the class below on the document's root drops
 *  the margin (the class `quobe-card-frame` on the box around the card), the corners and the
 *  shadow. */
const OPAQUE_PROPERTY = "quobeOpaqueWindow";
const OPAQUE_EVENT = "quobe-opaque-window";
const OPAQUE_CLASS = "opaque-window";

const opaqueWindow = () => (window as unknown as Record<string, unknown>)[OPAQUE_PROPERTY] === true;

/** Whether the card fills its window, kept as a class on the document's root. */
function useOpaqueWindow(): boolean {
  const [opaque, setOpaque] = useState(opaqueWindow);
  useEffect(() => {
    const changed = () => setOpaque(opaqueWindow());
    window.addEventListener(OPAQUE_EVENT, changed);
    changed();
    return () => window.removeEventListener(OPAQUE_EVENT, changed);
  }, []);
  useLayoutEffect(() => {
    document.documentElement.classList.toggle(OPAQUE_CLASS, opaque);
  }, [opaque]);
  return opaque;
}

/** Keeps a small frameless window (the tray panel, the job popup) as tall as the card it shows.
 *  The returned ref goes on the card. The card's height plus the margin (none where the card fills
 *  its window) is sent to `command` each time `shown` changes while a card is there, and whenever
 *  the card's size changes; the tracker clamps it and keeps the window against its edge of the
 *  screen. */
export function useWindowFit(command: FitCommand, shown: unknown) {
  const card = useRef<HTMLElement | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const sent = useRef<number | null>(null);
  const margin = useOpaqueWindow() ? 0 : CARD_MARGIN;

  const fit = useCallback(
    (always: boolean) => {
      const element = card.current;
      if (!element) return;
      const height = element.offsetHeight + margin;
      if (!always && height === sent.current) return;
      sent.current = height;
      invoke(command, { height }).catch(() => {});
    },
    [command, margin],
  );

  // Runs once the card's ref is set and its new content laid out.
  useLayoutEffect(() => fit(true), [fit, shown]);

  return useCallback(
    (element: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      card.current = element;
      if (!element) return;
      // Its first report, right after it starts watching, repeats the height just sent: skipped.
      observer.current = new ResizeObserver(() => fit(false));
      observer.current.observe(element, { box: "border-box" });
    },
    [fit],
  );
}
