import { useCallback, useLayoutEffect, useRef } from "react";
import { invoke } from "../bridge/bridge";

/** The margin around the card of a small window, above and below together. */
export const CARD_MARGIN = 32;

/** Keeps a small frameless window (the tray panel, the job popup) as tall as the card it shows.
 *  The returned ref goes on the card. The card's height plus the margin is sent to `command` each
 *  time `shown` changes while a card is there, and whenever the card's size changes; the tracker
 *  clamps it and keeps the window against its edge of the screen. */
export function useWindowFit(command: "tray_panel_fit" | "popup_fit", shown: unknown) {
  const card = useRef<HTMLElement | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const sent = useRef<number | null>(null);

  const fit = useCallback(
    (always: boolean) => {
      const element = card.current;
      if (!element) return;
      const height = element.offsetHeight + CARD_MARGIN;
      if (!always && height === sent.current) return;
      sent.current = height;
      invoke(command, { height }).catch(() => {});
    },
    [command],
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
