import { ArrowUpRight, Map as MapIcon, User, type LucideIcon } from "lucide-react";
import { type Ref, useEffect, useRef, useState } from "react";
import { invoke } from "../bridge/bridge";
import { Button } from "../components/ui/button";
import { GameBadge } from "../components/ui/game-badge";
import { Logo } from "../components/ui/logo";
import { Route } from "../components/ui/route";
import { cn } from "../lib/cn";
import { clampFraction, formatCount, formatKm, formatKmh, isSane } from "../lib/format";
import { openSite, sitePath } from "../lib/site";
import { StatusStore } from "../lib/status-store";
import { readSummary } from "../lib/summary";
import { Sequence, useStore } from "../lib/store";
import type { Status, Summary } from "../lib/types";
import { maxCardHeight, useWindowFit } from "../lib/window-fit";
import { PageErrorMessage } from "../components/page-error";

const hide = () => void invoke("tray_panel_hide").catch(() => {});

/** The panel goes when it loses the focus or on Escape. */
function useHideOnLeave() {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") hide();
    };
    window.addEventListener("blur", hide);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("blur", hide);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
}

/** The chip's text and dot colour: the first rule that holds. */
function chip(status: Status): { text: string; dot: string } {
  const grey = "bg-[#ffffff66]"; // white at 40 %
  const green = "bg-[#5fd394]";
  if (!status.linked) return { text: "Not linked", dot: grey };
  if (status.unreachable) return { text: "Can't reach Quobe", dot: "bg-[#f5a524]" };
  if (status.current_job && !status.live?.paused) return { text: "Tracking", dot: green };
  if (status.live?.paused) return { text: "Paused", dot: grey };
  return { text: "Linked", dot: green };
}

// The header, the middle and the buttons one under the other, each as wide as the card whatever
// the widest word in it. The card is never taller than its window may be: the middle scrolls
// instead, as the popup's does, so that "Open Quobe" and the links stay in the panel whatever the
// length of the texts (the web service's verdict on the last job may list every reason it
// flagged the job for).
const CARD = "quobe-popup flex animate-none flex-col gap-3";
const CARD_STYLE = { maxHeight: maxCardHeight("tray_panel_fit") };
const HEADER = "flex shrink-0 items-center gap-2 text-xs font-semibold";

function TrayStatusChip({ status }: { status: Status }) {
  const { text, dot } = chip(status);
  return (
    <span className="flex items-center gap-1.5 text-[11px] text-[#cfc5b8]">
      <span aria-hidden="true" className={cn("size-1.5 rounded-full", dot)} />
      {text}
    </span>
  );
}

function JobBlock({ status }: { status: Status }) {
  const job = status.current_job;
  if (!job) {
    return (
      <p className="text-[13px] text-[#cfc5b8]">{status.game ? "In the game, no job yet." : "Waiting for ETS2 or ATS."}</p>
    );
  }
  const driven = status.live?.driven_km ?? null;
  // A planned distance that cannot be right counts as none: no bar.
  const planned = isSane(job.planned_distance_km, "distance") ? job.planned_distance_km : 0;
  const progress = isSane(driven, "distance") && planned > 0 ? clampFraction(driven / planned) : null;
  const speed = status.live?.speed_kmh ?? null;
  return (
    <div className="grid gap-2">
      <Route
        from={job.source_city}
        to={job.destination_city}
        className="flex-wrap gap-x-1.5 font-display text-[19px] leading-tight font-extrabold"
        cityClassName="line-clamp-2"
        arrowClassName="size-4 text-[#f5a524]"
      />
      {progress !== null && driven !== null && (
        <>
          <div
            role="progressbar"
            aria-label="Distance driven"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(progress * 100)}
            className="h-1.5 overflow-hidden rounded-full bg-white/10"
          >
            <div className="h-full rounded-full bg-[#f5a524]" style={{ width: `${progress * 100}%` }} />
          </div>
          <p className="flex justify-between gap-3 text-xs text-[#cfc5b8] tabular">
            <span>
              {formatKm(driven)} of {formatKm(planned)}
            </span>
            {speed !== null && <span>{formatKmh(speed)}</span>}
          </p>
        </>
      )}
    </div>
  );
}

function LastJobBox({ status, summary }: { status: Status; summary: Summary | null }) {
  // The web service owns the summary: a month without its figures is left out.
  const month = summary?.month;
  const counted = typeof month?.km === "number" && typeof month.jobs === "number";
  return (
    <div className="grid gap-0.5 rounded-[10px] bg-white/4 px-3 py-2.5 text-xs">
      <p className="text-[#a89d90]">Last job sent</p>
      <p>{status.last_result ?? "None from this PC yet."}</p>
      {counted && (
        <p className="mt-1 text-[#a89d90] tabular">
          This month: {formatKm(month.km)} · {formatCount(month.jobs)} {month.jobs === 1 ? "delivery" : "deliveries"}
        </p>
      )}
    </div>
  );
}

function TrayLinkButton({ label, icon: Icon, path }: { label: string; icon: LucideIcon; path: string }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={() => {
        openSite(path).catch(() => {});
        hide();
      }}
      className="grid size-8 shrink-0 place-items-center rounded-lg border border-white/12 text-[#cfc5b8] transition-colors hover:bg-white/8 hover:text-[#ece4d8]"
    >
      <Icon aria-hidden="true" className="size-4" />
    </button>
  );
}

function TrayCard({ status, summary, cardRef }: { status: Status; summary: Summary | null; cardRef: Ref<HTMLDivElement> }) {
  const driverId = summary?.driver?.id;
  // Shown again, the panel starts at the job, wherever the player had scrolled to last time.
  const middleRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const toTop = () => middleRef.current?.scrollTo({ top: 0 });
    window.addEventListener("quobe-shown", toTop);
    return () => window.removeEventListener("quobe-shown", toTop);
  }, []);
  return (
    <div ref={cardRef} className={CARD} style={CARD_STYLE}>
      <div className={HEADER}>
        <Logo className="size-[18px]" />
        <span>Quobe</span>
        <span className="ml-auto flex items-center gap-2">
          {status.game && <GameBadge game={status.game === "ets2" ? "ETS2" : "ATS"} />}
          <TrayStatusChip status={status} />
        </span>
      </div>
      {/* Its scroll bar has its place kept in the card's inner margin, so that the texts are as
          wide whether it shows or not. It takes the focus, so that the keys scroll it too: the
          tracker's engine makes no scrolling box focusable by itself, and nothing in it is. */}
      <div
        ref={middleRef}
        tabIndex={0}
        role="region"
        aria-label="The job and the last job sent"
        className="-mr-3 grid min-h-0 grid-cols-1 gap-3 overflow-y-auto overscroll-contain rounded-md pr-0.5 outline-none [scrollbar-gutter:stable] focus-visible:ring-2 focus-visible:ring-ring"
      >
        <JobBlock status={status} />
        <LastJobBox status={status} summary={summary} />
      </div>
      <div className="flex shrink-0 gap-2">
        <Button className="h-8 flex-1 text-[13px]" onClick={() => void invoke("tray_panel_open_app").catch(() => {})}>
          Open Quobe
        </Button>
        <TrayLinkButton label="Live map" icon={MapIcon} path="/map?follow=me" />
        {driverId != null && <TrayLinkButton label="Your profile" icon={User} path={sitePath("/driver/", driverId)} />}
        <TrayLinkButton label="Dashboard" icon={ArrowUpRight} path="/dashboard" />
      </div>
    </div>
  );
}

/** The tray panel's page: the tracker at a glance, read at the start and each time the panel is
 *  shown again, and kept current by the "status" event while it is up. */
export function TrayApp() {
  const [statuses] = useState(() => new StatusStore());
  const { status } = useStore(statuses);
  const [summary, setSummary] = useState<Summary | null>(null);
  const cardRef = useWindowFit("tray_panel_fit", status !== null);

  useEffect(() => {
    let active = true;
    // Readings may cross when the panel is shown twice in a row. The later summary counts; the
    // status store goes by the tracker's numbers of its copies.
    const summaries = new Sequence();
    const read = () => {
      void statuses.read();
      const summaryTicket = summaries.next();
      invoke("get_summary").then(
        (fresh) => active && summaries.settle(summaryTicket) && setSummary(readSummary(fresh)),
        () => {},
      );
    };
    read();
    statuses.follow();
    window.addEventListener("quobe-shown", read);
    return () => {
      active = false;
      statuses.stop();
      window.removeEventListener("quobe-shown", read);
    };
  }, [statuses]);
  useHideOnLeave();

  if (!status) return null;
  return (
    <div className="quobe-card-frame p-4">
      <TrayCard status={status} summary={summary} cardRef={cardRef} />
    </div>
  );
}

/** The panel when its page failed to draw: the message, sized and hidden like the card. */
export function TrayError() {
  const cardRef = useWindowFit("tray_panel_fit", true);
  useHideOnLeave();
  return (
    <div className="quobe-card-frame p-4">
      <div ref={cardRef} className={CARD} style={CARD_STYLE}>
        <div className={HEADER}>
          <Logo className="size-[18px]" />
          <span>Quobe</span>
        </div>
        <PageErrorMessage />
      </div>
    </div>
  );
}
