import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  openSharedAudioContext,
  outputSampleRate,
  probeSampleRate,
  resumeSharedAudioContext,
  subscribeOutputSampleRate,
} from "./audioContext";

let rate = 48000;
let refuseModule = false;
const contexts: FakeContext[] = [];
class FakeContext {
  state: AudioContextState = "suspended";
  readonly sampleRate = rate;
  readonly resume = vi.fn(async () => {});
  readonly close = vi.fn(async () => {
    this.state = "closed";
  });
  readonly audioWorklet = {
    addModule: vi.fn(async () => {
      if (refuseModule) throw new Error("no module");
    }),
  };
  constructor() {
    contexts.push(this);
  }
}

let page: EventTarget;
beforeEach(() => {
  contexts.length = 0;
  rate = 48000;
  refuseModule = false;
  page = new EventTarget();
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("window", page);
});
afterEach(() => vi.unstubAllGlobals());

describe("shared audio context", () => {
  it("asks a refused context to resume at once and again on the next pointer and key press, once each", async () => {
    const { context, release } = await openSharedAudioContext();
    const fake = contexts[0]!;
    expect(context).toBe(fake);
    expect(fake.audioWorklet.addModule).toHaveBeenCalledTimes(1);
    expect(fake.resume).toHaveBeenCalledTimes(1);
    page.dispatchEvent(new Event("pointerdown"));
    page.dispatchEvent(new Event("pointerdown"));
    page.dispatchEvent(new Event("keydown"));
    expect(fake.resume).toHaveBeenCalledTimes(3);

    resumeSharedAudioContext();
    expect(fake.resume).toHaveBeenCalledTimes(4);
    release();
    resumeSharedAudioContext();
    expect(fake.resume).toHaveBeenCalledTimes(4);
  });

  it("fails and lets go when the analysis module cannot be added; the next open starts afresh", async () => {
    refuseModule = true;
    await expect(openSharedAudioContext()).rejects.toThrow("no module");
    expect(contexts[0]!.close).toHaveBeenCalledTimes(1);
    refuseModule = false;
    const { release } = await openSharedAudioContext();
    expect(contexts).toHaveLength(2);
    release();
  });
});

describe("output sample rate", () => {
  it("is published by the shared context and by probes, notifying only on change, and outlives the context", async () => {
    const listener = vi.fn();
    const unsubscribe = subscribeOutputSampleRate(listener);
    rate = 44100;
    probeSampleRate();
    expect(outputSampleRate()).toBe(44100);
    expect(contexts[0]!.close).toHaveBeenCalled();
    probeSampleRate();
    expect(listener).toHaveBeenCalledTimes(1);

    rate = 48000;
    const { release } = await openSharedAudioContext();
    expect(outputSampleRate()).toBe(48000);
    probeSampleRate();
    // The probe read the shared context and made none of its own.
    expect(contexts).toHaveLength(3);
    release();
    expect(outputSampleRate()).toBe(48000);
    expect(listener).toHaveBeenCalledTimes(2);
    unsubscribe();

    vi.stubGlobal(
      "AudioContext",
      class {
        constructor() {
          throw new Error("no audio");
        }
      },
    );
    expect(() => probeSampleRate()).not.toThrow();
  });
});
