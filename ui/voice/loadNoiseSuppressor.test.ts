import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadNoiseSuppressor, NoiseSuppressionUnavailable } from "./noiseSuppression";
import { rnnoiseEngine } from "./rnnoise";

vi.mock("./rnnoise", () => ({ rnnoiseEngine: { createNode: vi.fn() } }));

class FakeNode extends EventTarget {
  readonly port = Object.assign(new EventTarget(), { start() {} });
  readonly connect = vi.fn();
  readonly disconnect = vi.fn();
  say(data: unknown) {
    this.port.dispatchEvent(new MessageEvent("message", { data }));
  }
}

const contexts: FakeContext[] = [];
class FakeContext {
  state = "running";
  readonly sampleRate = 48000;
  readonly audioWorklet = { addModule: async () => {} };
  readonly sources: { connect: ReturnType<typeof vi.fn>; disconnect: ReturnType<typeof vi.fn> }[] =
    [];
  constructor() {
    contexts.push(this);
  }
  async close() {
    this.state = "closed";
  }
  createMediaStreamSource() {
    const source = { connect: vi.fn(), disconnect: vi.fn() };
    this.sources.push(source);
    return source;
  }
}

let node: FakeNode;
// What the node does once it is made: a message, a processor error, or nothing.
function nodeThat(behave: (node: FakeNode) => void) {
  vi.mocked(rnnoiseEngine.createNode).mockImplementation(async () => {
    node = new FakeNode();
    setTimeout(() => behave(node), 0);
    return node as unknown as AudioWorkletNode;
  });
}

beforeEach(() => {
  contexts.length = 0;
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("MediaStream", class {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("loadNoiseSuppressor", () => {
  it("gives a ready suppressor that reports later failures until it is stopped", async () => {
    nodeThat((n) => n.say("ready"));
    const onFailed = vi.fn();
    const suppressor = await loadNoiseSuppressor("standard", onFailed);
    expect(suppressor.output).toBe(node);

    suppressor.listen({} as MediaStreamTrack);
    suppressor.listen({} as MediaStreamTrack);
    const [first, second] = contexts[0]!.sources;
    expect(first!.disconnect).toHaveBeenCalled();
    expect(second!.connect).toHaveBeenCalledWith(node);

    node.say("failed");
    expect(onFailed).toHaveBeenCalledTimes(1);
    suppressor.stop();
    suppressor.stop();
    node.say("failed");
    expect(onFailed).toHaveBeenCalledTimes(1);
    expect(second!.disconnect).toHaveBeenCalled();
    expect(node.disconnect).toHaveBeenCalledTimes(1);
    expect(contexts[0]!.state).toBe("closed");
  });

  it.each([
    { name: "a failed message before ready", behave: (n: FakeNode) => n.say("failed") },
    { name: "any other first message", behave: (n: FakeNode) => n.say("hello") },
    {
      name: "a processor error",
      behave: (n: FakeNode) => n.dispatchEvent(new Event("processorerror")),
    },
  ])("fails with load on $name, leaving nothing behind", async ({ behave }) => {
    nodeThat(behave);
    const failure = await loadNoiseSuppressor("standard", () => {}).catch(
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(NoiseSuppressionUnavailable);
    expect((failure as NoiseSuppressionUnavailable).reason).toBe("load");
    expect(node.disconnect).toHaveBeenCalled();
    expect(contexts[0]!.state).toBe("closed");
  });

  it("fails with load when the node says nothing for 10 000 ms, and not a moment sooner", async () => {
    vi.useFakeTimers();
    nodeThat(() => {});
    const justInTime = loadNoiseSuppressor("standard", () => {});
    await vi.advanceTimersByTimeAsync(9_999);
    node.say("ready");
    (await justInTime).stop();

    nodeThat(() => {});
    const silent = loadNoiseSuppressor("standard", () => {}).then(
      () => "ready",
      (error: NoiseSuppressionUnavailable) => error.reason,
    );
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await silent).toBe("load");
    expect(contexts.every((context) => context.state === "closed")).toBe(true);
  });

  it("passes the engine's own reason on", async () => {
    vi.mocked(rnnoiseEngine.createNode).mockRejectedValue(new NoiseSuppressionUnavailable("rate"));
    const reason = await loadNoiseSuppressor("standard", () => {}).then(
      () => "ready",
      (error: NoiseSuppressionUnavailable) => error.reason,
    );
    expect(reason).toBe("rate");
    expect(contexts[0]!.state).toBe("closed");
  });
});
