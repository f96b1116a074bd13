import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resumeSharedAudioContext } from "../audioContext";
import { loadNoiseSuppressor, NoiseSuppressionUnavailable } from "../noiseSuppression";
import { startVoiceAnalysis } from "../voiceAnalysis";
import { startTestCapture } from "./testCapture";

vi.mock("../audioContext", () => ({ resumeSharedAudioContext: vi.fn() }));
vi.mock("../voiceAnalysis", () => ({ startVoiceAnalysis: vi.fn() }));
vi.mock("../noiseSuppression", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../noiseSuppression")>()),
  loadNoiseSuppressor: vi.fn(),
}));

class FakeTrack extends EventTarget {
  readonly stop = vi.fn();
  getSettings() {
    return { deviceId: "mic-2" };
  }
}

let tracks: FakeTrack[];
// Tracks of the stream that carry no audio.
let otherTracks: FakeTrack[];
const getUserMedia = vi.fn();
const suppressor = { output: { name: "suppressed" }, listen: vi.fn(), stop: vi.fn() };
const analysis = { level: () => -42, stop: vi.fn() };

function suppressorLoads() {
  vi.mocked(loadNoiseSuppressor).mockResolvedValue(suppressor as never);
}

beforeEach(() => {
  vi.clearAllMocks();
  tracks = [new FakeTrack()];
  otherTracks = [];
  getUserMedia.mockImplementation(async () => ({
    getTracks: () => [...tracks, ...otherTracks],
    getAudioTracks: () => tracks,
  }));
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia } });
  vi.mocked(startVoiceAnalysis).mockResolvedValue(analysis as never);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const constraints = (noiseSuppression: boolean) => ({ echoCancellation: true, noiseSuppression });

describe("startTestCapture", () => {
  it("meters the suppressed microphone and stops everything once", async () => {
    suppressorLoads();
    const onEnded = vi.fn();
    const onFailed = vi.fn();
    const capture = await startTestCapture(constraints(false), "standard", onEnded, onFailed);

    expect(loadNoiseSuppressor).toHaveBeenCalledWith("standard", onFailed);
    expect(resumeSharedAudioContext).toHaveBeenCalled();
    expect(suppressor.listen).toHaveBeenCalledWith(tracks[0]);
    expect(startVoiceAnalysis).toHaveBeenCalledWith(suppressor.output, -100, expect.any(Function));
    expect(capture).toMatchObject({ deviceId: "mic-2", unavailable: null });
    expect(capture.level()).toBe(-42);

    tracks[0]!.dispatchEvent(new Event("ended"));
    expect(onEnded).toHaveBeenCalledTimes(1);
    capture.stop();
    capture.stop();
    tracks[0]!.dispatchEvent(new Event("ended"));
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(analysis.stop).toHaveBeenCalledTimes(1);
    expect(suppressor.stop).toHaveBeenCalledTimes(1);
    expect(tracks[0]!.stop).toHaveBeenCalledTimes(1);
  });

  it.each([
    { mode: "off", asked: false, load: null, browser: false, unavailable: null },
    { mode: "basic", asked: true, load: null, browser: true, unavailable: null },
    { mode: "standard", asked: false, load: "loads", browser: false, unavailable: null },
    {
      mode: "standard",
      asked: false,
      load: new NoiseSuppressionUnavailable("rate"),
      browser: true,
      unavailable: "rate",
    },
    {
      mode: "standard",
      asked: false,
      load: new Error("no module"),
      browser: true,
      unavailable: "load",
    },
  ] as const)(
    "in $mode with $load, the browser's own suppression is $browser",
    async ({ mode, asked, load, browser, unavailable }) => {
      if (load === "loads") suppressorLoads();
      else if (load) vi.mocked(loadNoiseSuppressor).mockRejectedValue(load);
      const capture = await startTestCapture(
        constraints(asked),
        mode,
        () => {},
        () => {},
      );
      expect(getUserMedia).toHaveBeenCalledWith({
        audio: { echoCancellation: true, noiseSuppression: browser },
      });
      expect(capture.unavailable).toBe(unavailable);
      expect(loadNoiseSuppressor).toHaveBeenCalledTimes(mode === "standard" ? 1 : 0);
      expect(startVoiceAnalysis).toHaveBeenCalledWith(
        load === "loads" ? suppressor.output : tracks[0],
        -100,
        expect.any(Function),
      );
    },
  );

  it.each([
    {
      failure: "the microphone cannot be opened",
      arrange: () => {
        tracks = [];
        getUserMedia.mockRejectedValue(new DOMException("denied", "NotAllowedError"));
      },
      error: { name: "NotAllowedError" },
    },
    {
      failure: "the capture has no audio track",
      arrange: () => {
        otherTracks = [new FakeTrack()];
        tracks = [];
      },
      error: { name: "NotFoundError", message: "No microphone" },
    },
    {
      failure: "the analysis cannot start",
      arrange: () => vi.mocked(startVoiceAnalysis).mockRejectedValue(new Error("no worklet")),
      error: { message: "no worklet" },
    },
  ])("fails and leaves nothing running when $failure", async ({ arrange, error }) => {
    suppressorLoads();
    arrange();
    const opened = [...tracks, ...otherTracks];
    await expect(
      startTestCapture(
        constraints(false),
        "standard",
        () => {},
        () => {},
      ),
    ).rejects.toMatchObject(error);
    expect(suppressor.stop).toHaveBeenCalledTimes(1);
    for (const track of opened) expect(track.stop).toHaveBeenCalledTimes(1);
  });
});
