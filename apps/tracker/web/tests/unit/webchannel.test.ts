import { describe, expect, it, vi } from "vitest";
import { type Transport, WebChannelObject } from "../../src/bridge/webchannel";

/** A transport whose other end is the test: it keeps what the client sent and delivers what the
 *  test pushes. */
function scripted() {
  const sent: Record<string, unknown>[] = [];
  const transport: Transport = { send: (text) => sent.push(JSON.parse(text)), onmessage: null };
  return {
    transport,
    sent,
    push: (message: object) => transport.onmessage!({ data: JSON.stringify(message) }),
  };
}

const published = {
  quobe: {
    methods: [
      ["deleteLater()", 3],
      ["invoke", 6],
      ["invoke(int,QString,QString)", 6],
      ["listen(QString)", 7],
    ],
    signals: [
      ["destroyed(QObject*)", 0],
      ["reply(int,bool,QString)", 4],
    ],
    properties: [],
    enums: {},
  },
};

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("WebChannelObject", () => {
  it("greets the host, then sends what was asked before the answer, in order", async () => {
    const { transport, sent, push } = scripted();
    const channel = new WebChannelObject(transport, "quobe");
    const reply = vi.fn();
    channel.connect("reply", reply);
    const call = channel.call("invoke", [1, "get_status", "{}"]);
    expect(sent).toEqual([{ type: 3, id: 1 }]);

    push({ type: 10, id: 1, data: published });
    expect(sent).toEqual([
      { type: 3, id: 1 },
      { type: 4 },
      { type: 7, object: "quobe", signal: 4 },
      { type: 6, object: "quobe", method: 6, args: [1, "get_status", "{}"], id: 2 },
    ]);

    push({ type: 10, id: 2, data: null });
    await expect(call).resolves.toBeNull();
  });

  it("resolves each call with its own response, whatever the order of the answers", async () => {
    const { transport, sent, push } = scripted();
    const channel = new WebChannelObject(transport, "quobe");
    push({ type: 10, id: 1, data: published });
    const first = channel.call("listen", ["status"]);
    const second = channel.call("listen", ["update"]);
    const [a, b] = sent.slice(-2).map((m) => m.id);
    push({ type: 10, id: b, data: "second" });
    push({ type: 10, id: a, data: "first" });
    await expect(first).resolves.toBe("first");
    await expect(second).resolves.toBe("second");
  });

  it("delivers a signal's arguments to every handler, and connects to it once", () => {
    const { transport, sent, push } = scripted();
    const channel = new WebChannelObject(transport, "quobe");
    const one = vi.fn();
    const two = vi.fn();
    channel.connect("reply", one);
    channel.connect("reply", two);
    push({ type: 10, id: 1, data: published });
    expect(sent.filter((m) => m.type === 7)).toHaveLength(1);

    push({ type: 1, object: "quobe", signal: 4, args: [7, true, "{}"] });
    // Another object's signal, another signal and garbage reach no handler.
    push({ type: 1, object: "other", signal: 4, args: [8, true, "{}"] });
    push({ type: 1, object: "quobe", signal: 0, args: [] });
    transport.onmessage!({ data: "not json" });
    expect(one.mock.calls).toEqual([[7, true, "{}"]]);
    expect(two.mock.calls).toEqual([[7, true, "{}"]]);
  });

  it("rejects a call of a method the host does not have, or when the object is missing", async () => {
    const { transport, push } = scripted();
    const channel = new WebChannelObject(transport, "quobe");
    const early = channel.call("open_url", ["https://quobe.app"]);
    push({ type: 10, id: 1, data: published });
    await expect(early).rejects.toBe("The tracker offers no method open_url.");

    const other = scripted();
    const missing = new WebChannelObject(other.transport, "quobe");
    other.push({ type: 10, id: 1, data: { somethingElse: published.quobe } });
    await expect(missing.call("invoke", [])).rejects.toBe("The tracker published no object named quobe.");
    await settle();
  });

  it("ignores a response nobody waits for", async () => {
    const { transport, push } = scripted();
    const channel = new WebChannelObject(transport, "quobe");
    push({ type: 10, id: 1, data: published });
    push({ type: 10, id: 99, data: "stray" });
    push({ type: 10, id: 1, data: published });
    const call = channel.call("listen", ["status"]);
    push({ type: 10, id: 2, data: "mine" });
    await expect(call).resolves.toBe("mine");
  });
});
