// A small client of Qt's WebChannel message protocol, for the one object the tracker publishes
// to each page. Only what the pages need: the handshake, calling a method, connecting to a signal
// and receiving its emissions. Property updates and nested objects are not used, so they are not
// understood.

/** The object Qt installs on the page (window.qt.webChannelTransport). */
export interface Transport {
  send(text: string): void;
  onmessage: ((event: { data: unknown }) => void) | null;
}

/** The message types of the protocol that this client sends or reads. */
export const MessageType = {
  signal: 1,
  init: 3,
  idle: 4,
  invokeMethod: 6,
  connectToSignal: 7,
  response: 10,
} as const;

interface Published {
  methods?: [string, number][];
  signals?: [string, number][];
}

type Handler = (...args: unknown[]) => void;

// Names may carry their signature ("invoke(int,QString,QString)"); the part before "(" is the name.
function indexByName(entries: [string, number][] | undefined): Map<string, number> {
  const byName = new Map<string, number>();
  for (const [name, index] of entries ?? []) {
    const bare = name.split("(")[0];
    if (!byName.has(bare)) byName.set(bare, index);
  }
  return byName;
}

/** One published object over one transport. Calls and connections made before the handshake has
 *  been answered wait for it and then go out in the order they were made. */
export class WebChannelObject {
  private nextId = 0;
  private readonly replies = new Map<number, { resolve(value: unknown): void; reject(reason: unknown): void }>();
  private readonly handlers = new Map<number, Handler[]>();
  private methods: Map<string, number> | null = null;
  private signals: Map<string, number> | null = null;
  private failure: string | null = null;
  private waiting: (() => void)[] = [];

  constructor(
    private readonly transport: Transport,
    private readonly objectName: string,
  ) {
    transport.onmessage = (event) => this.receive(event.data);
    const id = ++this.nextId;
    this.replies.set(id, { resolve: (data) => this.initialise(data), reject: () => {} });
    this.send({ type: MessageType.init, id });
  }

  /** Calls a method; resolves with the value of its response. Rejects with a text when the object
   *  has no such method. */
  call(method: string, args: unknown[]): Promise<unknown> {
    return new Promise((resolve, reject) =>
      this.whenReady(() => {
        const index = this.methods?.get(method);
        if (index === undefined) {
          reject(this.failure ?? `The tracker offers no method ${method}.`);
          return;
        }
        const id = ++this.nextId;
        this.replies.set(id, { resolve, reject });
        this.send({ type: MessageType.invokeMethod, object: this.objectName, method: index, args, id });
      }),
    );
  }

  /** Calls `handler` with the arguments of every emission of a signal. A signal the object does
   *  not have is never emitted, so connecting to it does nothing. */
  connect(signal: string, handler: Handler): void {
    this.whenReady(() => {
      const index = this.signals?.get(signal);
      if (index === undefined) return;
      const list = this.handlers.get(index);
      if (list) {
        list.push(handler);
        return;
      }
      this.handlers.set(index, [handler]);
      this.send({ type: MessageType.connectToSignal, object: this.objectName, signal: index });
    });
  }

  private whenReady(action: () => void) {
    if (this.methods) action();
    else this.waiting.push(action);
  }

  private initialise(data: unknown) {
    const objects = (data ?? {}) as Record<string, Published | undefined>;
    const object = objects[this.objectName];
    if (!object) this.failure = `The tracker published no object named ${this.objectName}.`;
    this.methods = indexByName(object?.methods);
    this.signals = indexByName(object?.signals);
    this.send({ type: MessageType.idle });
    const waiting = this.waiting;
    this.waiting = [];
    for (const action of waiting) action();
  }

  private receive(raw: unknown) {
    let message: { type?: unknown; id?: unknown; data?: unknown; object?: unknown; signal?: unknown; args?: unknown };
    try {
      message = typeof raw === "string" ? JSON.parse(raw) : (raw as typeof message);
    } catch {
      return;
    }
    if (!message || typeof message !== "object") return;
    if (message.type === MessageType.response && typeof message.id === "number") {
      const reply = this.replies.get(message.id);
      if (!reply) return;
      this.replies.delete(message.id);
      reply.resolve(message.data);
    } else if (message.type === MessageType.signal && message.object === this.objectName) {
      const handlers = typeof message.signal === "number" ? this.handlers.get(message.signal) : undefined;
      const args = Array.isArray(message.args) ? message.args : [];
      for (const handler of handlers ?? []) handler(...args);
    }
  }

  private send(message: object) {
    this.transport.send(JSON.stringify(message));
  }
}
