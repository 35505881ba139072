import { ArrowUpRight, Award, Check, Trophy, X } from "lucide-react";
import { type CSSProperties, type Ref, useEffect, useState } from "react";
import { invoke } from "../bridge/bridge";
import { PageErrorMessage } from "../components/page-error";
import { Logo } from "../components/ui/logo";
import { Route } from "../components/ui/route";
import { cn } from "../lib/cn";
import { openSite, sitePath } from "../lib/site";
import { useStore } from "../lib/store";
import type { PopupNotice } from "../lib/types";
import { maxCardHeight, useWindowFit } from "../lib/window-fit";
import { displayTime, PopupStore, SHOW_MS } from "./popup-store";

function StatusBadge({ status }: { status: string }) {
  const pill = "inline-flex h-5 items-center gap-1 rounded-full px-2 text-[11px] font-bold";
  if (status === "flagged") return <span className={cn(pill, "bg-[#c23b37]/20 text-[#ff8a84]")}>In review</span>;
  if (status === "cancelled") return <span className={cn(pill, "bg-white/10 text-[#cfc5b8]")}>Cancelled</span>;
  return (
    <span className={cn(pill, "bg-[#123222] text-[#5fd394]")}>
      <Check aria-hidden="true" className="size-3" strokeWidth={3} />
      Delivered
    </span>
  );
}

const CARD_MAX_HEIGHT = maxCardHeight("popup_fit");

function CloseButton({ onClose }: { onClose(): void }) {
  return (
    <button
      type="button"
      aria-label="Close"
      onClick={onClose}
      className="-mr-1 grid size-6 place-items-center rounded-md text-[#a89d90] transition-colors hover:bg-white/10 hover:text-[#ece4d8]"
    >
      <X aria-hidden="true" className="size-3.5" />
    </button>
  );
}

interface JobPopupProps {
  notice: PopupNotice;
  leaving: boolean;
  /** Starts the countdown bar again when it changes. */
  shown: number;
  /** Until its window is on the screen the card waits to enter, its countdown bar full. */
  onScreen: boolean;
  cardRef: Ref<HTMLDivElement>;
  onOpen(): void;
  onClose(): void;
}

/** The card that announces one accepted job. */
export function JobPopup({ notice, leaving, shown, onScreen, cardRef, onOpen, onClose }: JobPopupProps) {
  const waiting: CSSProperties | undefined = onScreen ? undefined : { animationPlayState: "paused" };
  const flagged = notice.status === "flagged";
  const cancelled = notice.status === "cancelled";
  const [first, ...facts] = notice.facts;
  return (
    <div
      ref={cardRef}
      role="status"
      className={cn("quobe-popup group flex flex-col", leaving && "is-leaving")}
      style={{ "--show-ms": `${displayTime(notice)}ms`, maxHeight: CARD_MAX_HEIGHT, ...waiting } as CSSProperties}
    >
      <div aria-hidden="true" className="quobe-popup-glow" />
      <div className="relative flex shrink-0 items-center gap-2 text-xs font-semibold">
        <Logo className="size-[18px]" />
        <span>Quobe</span>
        <span className="ml-auto">
          <StatusBadge status={notice.status} />
        </span>
        <CloseButton onClose={onClose} />
      </div>
      {/* The middle scrolls when the card would be taller than its window may be; the header and
          the countdown stay. Its inset keeps the body's focus ring in view. */}
      <div className="relative -mx-1 mt-1.5 -mb-1 min-h-0 overflow-y-auto p-1">
        {/* The body is one button; it holds only spans, as a button may. */}
        <button type="button" onClick={onOpen} className="grid w-full grid-cols-1 gap-3 rounded-lg text-left">
          <Route
            as="span"
            from={notice.from}
            to={notice.to}
            className="flex-wrap gap-x-2 font-display text-[22px] leading-tight font-extrabold tracking-[-0.02em]"
            cityClassName="line-clamp-2"
            arrowClassName="size-5 text-[#f5a524]"
            arrowStrokeWidth={2.75}
          />
          {!flagged && (
            <span data-testid="bar" className="block h-1.5 overflow-hidden rounded-full bg-white/10">
              <span className={cn("block h-full rounded-full", cancelled ? "w-1/3 bg-white/30" : "w-full bg-[#f5a524]")} />
            </span>
          )}
          {first !== undefined && (
            <span className="flex flex-wrap gap-x-3.5 gap-y-1 text-xs text-[#cfc5b8] tabular">
              <span className="font-semibold text-[#ece4d8]">{first}</span>
              {facts.map((fact, i) => (
                <span key={i}>{fact}</span>
              ))}
            </span>
          )}
          {notice.rank && (
            <span className="flex items-center gap-2 rounded-[10px] border border-[#f5a524]/35 bg-[#f5a524]/12 px-3 py-2 text-[12.5px]">
              <Award aria-hidden="true" className="size-4 shrink-0 text-[#f5b04a]" />
              <span className="line-clamp-2">
                New rank: <span className="font-semibold text-[#f5b04a]">{notice.rank}</span>
              </span>
            </span>
          )}
          {notice.achievements.map((achievement, i) => (
            <span
              key={i}
              className="flex items-start gap-2 rounded-[10px] border border-white/10 bg-white/4 px-3 py-2 text-[12.5px]"
            >
              <Trophy aria-hidden="true" className="mt-px size-4 shrink-0 text-[#f5b04a]" />
              <span className="line-clamp-3">
                <span className="font-semibold text-[#f5b04a]">{achievement.title}</span>
                <span className="text-[#a89d90]"> · {achievement.description}</span>
              </span>
            </span>
          ))}
          {notice.flag && (
            <span className="grid gap-1 text-[12.5px] whitespace-pre-line">
              {notice.flag.notes.map((note, i) => (
                <span key={i} className="text-[#ff8a84]">
                  {note}
                </span>
              ))}
              <span className="text-[#a89d90]">{notice.flag.next}</span>
              {notice.flag.fix && <span className="font-medium text-[#ece4d8]">{notice.flag.fix}</span>}
            </span>
          )}
          <span className="inline-flex items-center gap-1 text-xs font-semibold text-[#f5b04a] group-hover:underline group-hover:underline-offset-2">
            {flagged ? "See why on Quobe" : "View on Quobe"}
            <ArrowUpRight aria-hidden="true" className="size-3.5 shrink-0" />
          </span>
        </button>
      </div>
      <div key={shown} aria-hidden="true" className="quobe-popup-timer" style={waiting} />
    </div>
  );
}

/** The job popup's page: the card of the notice the tracker holds, or nothing. */
export function PopupApp() {
  const [store] = useState(() => new PopupStore());
  useEffect(() => {
    store.start();
    return () => store.stop();
  }, [store]);
  const { notice, leaving, shown, onScreen } = useStore(store);
  const cardRef = useWindowFit("popup_fit", notice);
  if (!notice) return null;
  return (
    <div className="quobe-card-frame p-4">
      {/* The pointer is followed on this box rather than on the card, which is drawn anew for
          another job: the box stays, so entering and leaving always come in pairs. */}
      <div onPointerEnter={() => store.hover(true)} onPointerLeave={() => store.hover(false)}>
        <JobPopup
          key={`${notice.job_id} ${notice.status}`}
          notice={notice}
          leaving={leaving}
          shown={shown}
          onScreen={onScreen}
          cardRef={cardRef}
          onOpen={() => {
            openSite(sitePath("/jobs/", notice.job_id)).catch(() => {});
            store.dismiss();
          }}
          onClose={store.dismiss}
        />
      </div>
    </div>
  );
}

const closeWindow = () => void invoke("popup_close").catch(() => {});

/** The popup when its page failed to draw: the message, which goes by itself as a notice does. */
export function PopupError() {
  const cardRef = useWindowFit("popup_fit", true);
  useEffect(() => {
    const timer = setTimeout(closeWindow, SHOW_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="quobe-card-frame p-4">
      <div ref={cardRef} className="quobe-popup">
        <div className="flex items-center gap-2 text-xs font-semibold">
          <Logo className="size-[18px]" />
          <span>Quobe</span>
          <span className="ml-auto" />
          <CloseButton onClose={closeWindow} />
        </div>
        <PageErrorMessage className="mt-2.5" />
      </div>
    </div>
  );
}
