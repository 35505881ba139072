// A stand-in for the tracker's side of the page bridge: it speaks the same WebChannel messages as
// the Qt host, publishes the same "quobe" object and answers commands from a script. The unit
// tests, the browser tests and `npm run dev` use it, so the pages can be worked on without the
// tracker. It imports nothing: the browser tests compile this one file and run it in the page
// before the page's own scripts.

/** How the host answers one command call. `hold` keeps the call open until `release`. */
export type Answer = { ok: unknown; delayMs?: number } | { error: unknown; delayMs?: number } | { hold: true };

/** A fixed answer, a list of answers used in turn (the last one repeats), or a function. */
export type Script =
  | Answer
  | Answer[]
  | ((args: Record<string, unknown>, host: FakeHost) => Answer | Promise<Answer>);

export interface FakeHostOptions {
  answers?: Record<string, Script>;
  /** The answer to a command that has no script. */
  fallback?: Answer;
}

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
}

interface PageTransport {
  send(text: string): void;
  onmessage: ((event: { data: unknown }) => void) | null;
}

// Laid out as Qt lays out a published object: inherited members first, signatures in the names
// (Qt lists some both with and without), and indexes that are not positions in the list.
const METHODS: [string, number][] = [
  ["deleteLater", 3],
  ["deleteLater()", 3],
  ["invoke", 6],
  ["invoke(int,QString,QString)", 6],
  ["listen(QString)", 7],
  ["unlisten(QString)", 8],
  ["open_url(QString)", 9],
];
const SIGNALS: [string, number][] = [
  ["destroyed(QObject*)", 0],
  ["reply(int,bool,QString)", 4],
  ["event(QString,QString)", 5],
];
const SIGNAL = { reply: 4, event: 5 };

export class FakeHost {
  /** What the page holds as window.qt.webChannelTransport. */
  readonly transport: PageTransport;
  /** Every command call, in order. */
  readonly calls: FakeCall[] = [];
  /** One line per thing the page did, in order: "invoke get_status", "listen status",
   *  "unlisten status", "open_url https://…". */
  readonly journal: string[] = [];
  /** The addresses the page asked to open. */
  readonly opened: string[] = [];

  private readonly scripts = new Map<string, Script>();
  private readonly turns = new Map<string, number>();
  private readonly heldCalls: { command: string; id: number }[] = [];
  private readonly events = new Set<string>();
  private readonly connected = new Set<number>();
  private readonly fallback: Answer;
  private readonly waiters: { test(): boolean; done(): void }[] = [];

  constructor(options: FakeHostOptions = {}) {
    this.fallback = options.fallback ?? { error: "The fake tracker has no answer for this command." };
    for (const [command, script] of Object.entries(options.answers ?? {})) this.scripts.set(command, script);
    this.transport = { send: (text) => this.receive(text), onmessage: null };
  }

  /** Replaces the script of a command. */
  answer(command: string, script: Script) {
    this.scripts.set(command, script);
    this.turns.delete(command);
  }

  /** The events the page listens to now. */
  listening(): string[] {
    return [...this.events];
  }

  /** Sends an event to the page, as the tracker does: only when the page listens to it. */
  emit(event: string, payload: unknown): boolean {
    if (!this.events.has(event)) return false;
    this.signal(SIGNAL.event, [event, JSON.stringify(payload ?? null)]);
    return true;
  }

  /** How many calls of a command (of any command when none is given) are being held. */
  held(command?: string): number {
    return this.heldCalls.filter((c) => command === undefined || c.command === command).length;
  }

  /** Answers the oldest held call of a command. */
  release(command: string, answer: Answer) {
    const index = this.heldCalls.findIndex((c) => c.command === command);
    if (index < 0) throw new Error(`No call of ${command} is being held`);
    const [call] = this.heldCalls.splice(index, 1);
    this.settle(call.id, answer);
  }

  /** The calls of one command, in order. */
  callsOf(command: string): FakeCall[] {
    return this.calls.filter((c) => c.command === command);
  }

  /** Resolves once `test` holds (checked after every message from the page). */
  until(test: () => boolean): Promise<void> {
    if (test()) return Promise.resolve();
    return new Promise((done) => this.waiters.push({ test, done }));
  }

  private receive(text: string) {
    const message = JSON.parse(text) as { type: number; id?: number; method?: number; signal?: number; args?: unknown[] };
    switch (message.type) {
      case 3:
        this.respond(message.id!, { quobe: { methods: METHODS, signals: SIGNALS, properties: [], enums: {} } });
        break;
      case 7:
        this.connected.add(message.signal!);
        break;
      case 6:
        this.method(message.method!, message.args ?? [], message.id!);
        break;
    }
    for (const waiter of this.waiters.filter((w) => w.test())) {
      this.waiters.splice(this.waiters.indexOf(waiter), 1);
      waiter.done();
    }
  }

  private method(index: number, args: unknown[], messageId: number) {
    const name = METHODS.find(([, i]) => i === index)?.[0].split("(")[0];
    switch (name) {
      case "invoke": {
        const [id, command, text] = args as [number, string, string];
        const named = JSON.parse(text) as Record<string, unknown>;
        this.calls.push({ command, args: named });
        this.journal.push(`invoke ${command}`);
        this.respond(messageId, null);
        this.run(id, command, named);
        break;
      }
      default: {
        const [text] = args as [string];
        if (name === "listen") this.events.add(text);
        if (name === "unlisten") this.events.delete(text);
        if (name === "open_url") this.opened.push(text);
        this.journal.push(`${name} ${text}`);
        this.respond(messageId, null);
      }
    }
  }

  private async run(id: number, command: string, args: Record<string, unknown>) {
    const script = this.scripts.get(command);
    let answer: Answer;
    if (script === undefined) {
      answer = this.fallback;
    } else if (typeof script === "function") {
      try {
        answer = await script(args, this);
      } catch (failure) {
        answer = { error: String(failure) };
      }
    } else if (Array.isArray(script)) {
      const turn = this.turns.get(command) ?? 0;
      this.turns.set(command, turn + 1);
      answer = script[Math.min(turn, script.length - 1)];
    } else {
      answer = script;
    }
    if ("hold" in answer) {
      this.heldCalls.push({ command, id });
      return;
    }
    this.settle(id, answer);
  }

  private settle(id: number, answer: Answer) {
    if ("hold" in answer) return;
    const send = () =>
      "ok" in answer
        ? this.signal(SIGNAL.reply, [id, true, JSON.stringify(answer.ok ?? null)])
        : this.signal(SIGNAL.reply, [id, false, JSON.stringify(answer.error ?? null)]);
    if (answer.delayMs) setTimeout(send, answer.delayMs);
    else send();
  }

  private respond(id: number, data: unknown) {
    this.deliver({ type: 10, id, data });
  }

  private signal(index: number, args: unknown[]) {
    if (this.connected.has(index)) this.deliver({ type: 1, object: "quobe", signal: index, args });
  }

  // As over a real channel, nothing arrives in the same turn as the message that caused it.
  private deliver(message: object) {
    const text = JSON.stringify(message);
    Promise.resolve().then(() => this.transport.onmessage?.({ data: text }));
  }
}

/** Puts a fake host where the tracker puts its transport, and at window.__quobeHost for tests.
 *  It stays there when the tracker's own transport comes as well, before or after it, as when a
 *  test takes over a page inside the program: the program writes its transport into window.qt,
 *  a write that is dropped here, and never throws. */
export function installFakeHost(
  target: { qt?: { webChannelTransport?: PageTransport }; __quobeHost?: FakeHost },
  options: FakeHostOptions = {},
): FakeHost {
  const host = new FakeHost(options);
  const qt = {};
  const ignore = () => {};
  Object.defineProperty(qt, "webChannelTransport", { get: () => host.transport, set: ignore, enumerable: true });
  Object.defineProperty(target, "qt", { get: () => qt, set: ignore, enumerable: true, configurable: true });
  target.__quobeHost = host;
  return host;
}
