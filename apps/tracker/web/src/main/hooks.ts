import { useEffect, useMemo, useRef, useState } from "react";
import type { PlainCommand } from "../bridge/commands";
import { useStore } from "../lib/store";
import type { Status } from "../lib/types";
import { type GamesView, GamesStore } from "./games-store";
import { CommandRunner, type RunnerState } from "./runner";
import { SettingsStore } from "./settings-store";
import { type SummaryView, SummaryStore } from "./summary-store";
import { type UpdateView, UpdateStore } from "./update-store";

// Every status push brings fresh objects, also for the parts that did not change. Comparing them
// by value keeps the earlier object, so the parts of the page drawn from it are left alone.
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

export function useStable<T>(value: T): T {
  const kept = useRef(value);
  if (!sameValue(kept.current, value)) kept.current = value;
  return kept.current;
}

/** Starts a store with the component that holds it, and stops it when that goes. */
function useStarted(store: { start(): void; stop(): void }) {
  useEffect(() => {
    store.start();
    return () => store.stop();
  }, [store]);
}

export interface Runner extends RunnerState {
  run(command: PlainCommand): Promise<void>;
}

export function useRunner(): Runner {
  const [runner] = useState(() => new CommandRunner());
  const state = useStore(runner);
  return useMemo(() => ({ ...state, run: runner.run }), [state, runner]);
}

export function useSummaryStore(status: Status): SummaryView {
  const [store] = useState(() => new SummaryStore());
  useEffect(() => store.follow(status.linked), [store, status.linked, status.last_job_id]);
  useEffect(() => () => store.stop(), [store]);
  const state = useStore(store);
  return useMemo(() => ({ ...state, refresh: store.refresh }), [state, store]);
}

export function useUpdateStore(): UpdateView {
  const [store] = useState(() => new UpdateStore());
  useStarted(store);
  const state = useStore(store);
  return useMemo(() => ({ ...state, check: store.check, install: store.install }), [state, store]);
}

export function useGamesStore(): GamesView {
  const [store] = useState(() => new GamesStore());
  useStarted(store);
  const state = useStore(store);
  return useMemo(
    () => ({
      ...state,
      refresh: store.refresh,
      install: store.install,
      removeOld: store.removeOld,
      dismissFresh: store.dismissFresh,
    }),
    [state, store],
  );
}

/** A section's own settings store, which reads the settings when the section appears. */
export function useSettingsStore() {
  const [store] = useState(() => new SettingsStore());
  useEffect(() => store.start(), [store]);
  const state = useStore(store);
  return { ...state, store };
}
