// The pages' one way to the tracker: run a command, listen to an event, open a web address.
//
// How it travels. The tracker shows each page in a Qt web view and, before any page script runs,
// puts a WebChannel transport at window.qt.webChannelTransport. Over it the tracker publishes one
// object, "quobe", with these members (our client of the protocol is ./webchannel.ts):
//
//   invoke(id, command, args)   args is the JSON text of the command's named arguments ("{}" when
//                               there are none); id is ours, a number never used twice by a page.
//                               It returns nothing: the answer comes later as the signal
//   reply(id, ok, payload)      payload is JSON text. ok: the command's result. Not ok: why it
//                               failed, a JSON string, except for install_plugin and
//                               remove_old_plugin, whose failure is an object {kind, message}.
//   listen(name), unlisten(name)  start and stop the events of that name for this page; the
//                               tracker then emits the signal
//   event(name, payload)        payload the JSON text of the event's value ("status": a Status,
//                               "update": an UpdateInfo, "tray-notice": null).
//   open_url(url)               opens an https address in the default browser; no answer.
//
// The tracker never runs page code with data in it: to wake a page it only dispatches the plain
// DOM events "quobe-shown" and "quobe-notice" on window, and the page then asks for its data.
//
// Anything asked before the channel's handshake is done waits for it. A command that fails
// rejects with the failure's own value (a text, or the plug-in commands' object); a missing or
// broken channel rejects with a text, so that every rejection can be shown as it stands.

import type { ArgsOf, CommandName, CommandResult, EventName, Events } from "./commands";
import { type Transport, WebChannelObject } from "./webchannel";

/** What a listener gets: the event's name and its JSON value. */
export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface Bridge {
  /** Runs a command with its named arguments; resolves with its result, rejects with its failure. */
  invoke<C extends CommandName>(command: C, ...args: ArgsOf<C>): Promise<CommandResult<C>>;
  /** Calls `handler` with every event of that name. Resolves, once the tracker sends those events,
   *  with the function that stops listening. */
  listen<E extends EventName>(event: E, handler: (event: BridgeEvent<Events[E]>) => void): Promise<Unlisten>;
  /** Asks the tracker to open a web address in the default browser. */
  openUrl(url: string): void;
}

export const OBJECT_NAME = "quobe";
export const NO_TRACKER = "This page only works inside Quobe: the connection to the tracker is missing.";
const NOT_JSON = "The tracker sent an answer this page can't read.";

function parse(text: unknown): { ok: true; value: unknown } | { ok: false } {
  if (typeof text !== "string") return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

/** A bridge over `transport`; without one, every call fails with a text that says so. */
export function createBridge(transport: Transport | null | undefined): Bridge {
  if (!transport) {
    return {
      invoke: () => Promise.reject(NO_TRACKER),
      listen: () => Promise.reject(NO_TRACKER),
      openUrl: () => {},
    };
  }

  const channel = new WebChannelObject(transport, OBJECT_NAME);
  let lastId = 0;
  const pending = new Map<number, { resolve(value: unknown): void; reject(reason: unknown): void }>();
  const listeners = new Map<string, { handlers: Set<(event: BridgeEvent<unknown>) => void>; ready: Promise<unknown> }>();

  channel.connect("reply", (id, ok, payload) => {
    const call = typeof id === "number" ? pending.get(id) : undefined;
    if (!call) return;
    pending.delete(id as number);
    const answer = parse(payload);
    if (ok === true) {
      if (answer.ok) call.resolve(answer.value);
      else call.reject(NOT_JSON);
    } else {
      // A failure that is not JSON is still a failure; its raw text is the best there is.
      call.reject(answer.ok ? answer.value : String(payload));
    }
  });

  channel.connect("event", (name, payload) => {
    const entry = typeof name === "string" ? listeners.get(name) : undefined;
    const value = parse(payload);
    if (!entry || !value.ok) return;
    for (const handler of [...entry.handlers]) handler({ event: name as string, payload: value.value });
  });

  return {
    invoke<C extends CommandName>(command: C, ...rest: ArgsOf<C>): Promise<CommandResult<C>> {
      const [args = {}] = rest as [object?];
      const id = ++lastId;
      return new Promise<CommandResult<C>>((resolve, reject) => {
        pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
        channel.call("invoke", [id, command, JSON.stringify(args)]).catch((failure) => {
          pending.delete(id);
          reject(failure);
        });
      });
    },

    listen<E extends EventName>(event: E, handler: (event: BridgeEvent<Events[E]>) => void): Promise<Unlisten> {
      const own = handler as (event: BridgeEvent<unknown>) => void;
      let entry = listeners.get(event);
      if (!entry) {
        // The tracker is asked once per name, however many handlers the page adds.
        entry = { handlers: new Set(), ready: channel.call("listen", [event]) };
        listeners.set(event, entry);
      }
      entry.handlers.add(own);
      const registered = entry;
      let stopped = false;
      const unlisten = () => {
        if (stopped) return;
        stopped = true;
        registered.handlers.delete(own);
        if (registered.handlers.size === 0 && listeners.get(event) === registered) {
          listeners.delete(event);
          channel.call("unlisten", [event]).catch(() => {});
        }
      };
      return registered.ready.then(
        () => unlisten,
        (failure) => {
          unlisten();
          throw failure;
        },
      );
    },

    openUrl(url: string) {
      channel.call("open_url", [url]).catch(() => {});
    },
  };
}

declare global {
  interface Window {
    qt?: { webChannelTransport?: Transport };
  }
}

let pageBridge: Bridge | null = null;

/** The bridge of this page, made on first use from the transport the tracker installed. */
export function bridge(): Bridge {
  pageBridge ??= createBridge(typeof window === "undefined" ? null : window.qt?.webChannelTransport);
  return pageBridge;
}

export function invoke<C extends CommandName>(command: C, ...args: ArgsOf<C>): Promise<CommandResult<C>> {
  return bridge().invoke(command, ...args);
}

export function listen<E extends EventName>(event: E, handler: (event: BridgeEvent<Events[E]>) => void): Promise<Unlisten> {
  return bridge().listen(event, handler);
}

/** A failure as the pages show it: a text as it stands, an object by its message, else as JSON.
 *  The plain string conversion would turn an object into "[object Object]". */
export function failureText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null) {
    const { message } = failure as { message?: unknown };
    if (typeof message === "string") return message;
    try {
      const json = JSON.stringify(failure);
      if (json !== undefined) return json;
    } catch {
      // Not JSON (a cycle): only the page itself can make such a failure; nothing better to show.
    }
  }
  return String(failure);
}
