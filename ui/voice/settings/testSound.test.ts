import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { playTestSound } from "./testSound";

// Records what the sound schedules: each oscillator's frequency and times, each gain's automation.
class FakeParam {
  readonly events: Array<[string, number, number]> = [];
  value = 0;
  setValueAtTime(value: number, time: number) {
    this.events.push(["set", value, time]);
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push(["ramp", value, time]);
  }
}

const contexts: FakeContext[] = [];
class FakeContext {
  readonly currentTime = 0;
  readonly oscillators: Array<{ frequency: FakeParam; start: number; stop: number }> = [];
  readonly gains: FakeParam[] = [];
  readonly stream = { id: "tones" };
  readonly resume = vi.fn(async () => {});
  readonly close = vi.fn(async () => {});
  constructor() {
    contexts.push(this);
  }
  createMediaStreamDestination() {
    return { stream: this.stream };
  }
  createGain() {
    const gain = new FakeParam();
    this.gains.push(gain);
    return { gain, connect: (to: unknown) => to };
  }
  createOscillator() {
    const record = { frequency: new FakeParam(), start: -1, stop: -1 };
    this.oscillators.push(record);
    return {
      frequency: record.frequency,
      connect: (to: unknown) => to,
      start: (time: number) => (record.start = time),
      stop: (time: number) => (record.stop = time),
    };
  }
}

const audios: FakeAudio[] = [];
class FakeAudio {
  srcObject: unknown = null;
  readonly setSinkId = vi.fn(async (_id: string) => {});
  readonly play = vi.fn(async () => {});
  readonly pause = vi.fn();
  readonly remove = vi.fn();
  constructor() {
    audios.push(this);
  }
}

// The one context and element of the sound under test.
const context = () => contexts.at(-1)!;
const audio = () => audios.at(-1)!;

beforeEach(() => {
  contexts.length = 0;
  audios.length = 0;
  vi.useFakeTimers();
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("Audio", FakeAudio);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("playTestSound", () => {
  it("plays two tones on the chosen device and cleans up after 600 ms", async () => {
    let done = false;
    const playing = playTestSound("spk-2").then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(audio().setSinkId).toHaveBeenCalledWith("spk-2");
    expect(audio().srcObject).toBe(context().stream);
    expect(audio().play).toHaveBeenCalled();
    expect(context().oscillators.map((o) => [o.frequency.value, o.start, o.stop])).toEqual([
      [660, 0.05, expect.closeTo(0.23)],
      [880, 0.3, expect.closeTo(0.48)],
    ]);
    expect(context().gains[1]!.events).toEqual([
      ["set", 0, 0.3],
      ["ramp", 0.2, expect.closeTo(0.32)],
      ["ramp", 0, expect.closeTo(0.48)],
    ]);

    await vi.advanceTimersByTimeAsync(599);
    expect(done).toBe(false);
    expect(audio().pause).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await playing;
    expect(audio().pause).toHaveBeenCalled();
    expect(audio().srcObject).toBeNull();
    expect(context().close).toHaveBeenCalled();
  });

  it("plays on the default output without routing when no device is given", async () => {
    const playing = playTestSound(null);
    await vi.advanceTimersByTimeAsync(600);
    await playing;
    expect(audio().setSinkId).not.toHaveBeenCalled();
    expect(audio().play).toHaveBeenCalled();
  });

  it.each([
    {
      step: "routing",
      fail: (element: FakeAudio) => element.setSinkId.mockRejectedValue(new Error("no device")),
    },
    {
      step: "playing",
      fail: (element: FakeAudio) => element.play.mockRejectedValue(new Error("not allowed")),
    },
  ])("fails when $step fails, and still closes everything", async ({ fail }) => {
    vi.stubGlobal(
      "Audio",
      class extends FakeAudio {
        constructor() {
          super();
          fail(this);
        }
      },
    );
    await expect(playTestSound("spk-2")).rejects.toThrow();
    expect(audio().pause).toHaveBeenCalled();
    expect(audio().srcObject).toBeNull();
    expect(context().close).toHaveBeenCalled();
  });
});
