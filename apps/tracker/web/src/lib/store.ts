import { useSyncExternalStore } from "react";

/** A small piece of page state that components read through `useStore` and that redraws them
 *  when it changes. Each change replaces the state object whole. */
export class Store<S extends object> {
  private readonly listeners = new Set<() => void>();

  constructor(private current: S) {}

  get state(): S {
    return this.current;
  }

  readonly getSnapshot = (): S => this.current;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  protected update(change: Partial<S>) {
    this.current = { ...this.current, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}

export function useStore<S extends object>(store: Store<S>): S {
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}

/** Keeps an older answer from replacing a newer one. Each request takes a number when it starts
 *  (`next`); its answer counts only when no answer of a later number has counted yet (`settle`).
 *  Something known to be newer than every request under way (an event) takes `next` and settles
 *  it at once. */
export class Sequence {
  private issued = 0;
  private settled = 0;

  next(): number {
    return ++this.issued;
  }

  settle(ticket: number): boolean {
    if (ticket <= this.settled) return false;
    this.settled = ticket;
    return true;
  }
}
