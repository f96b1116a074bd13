import { describe, expect, it, vi } from "vitest";
import type { NoiseSuppressor } from "../noiseSuppression";
import { createSuppressionProcessor, isSuppressionProcessor } from "./suppressionProcessor";

// A suppressor whose context hands out one destination with one track.
function fakeSuppressor() {
  const processed = { enabled: true, stop: vi.fn() };
  const destination = {
    channelCount: 2,
    disconnect: vi.fn(),
    stream: { getAudioTracks: () => [processed] },
  };
  const suppressor = {
    context: { createMediaStreamDestination: () => destination },
    output: { connect: vi.fn(), disconnect: vi.fn() },
    listen: vi.fn(),
    stop: vi.fn(),
  };
  return { suppressor: suppressor as unknown as NoiseSuppressor, processed, destination };
}

const raw = (id: string) => ({ id }) as unknown as MediaStreamTrack;
const options = (track: MediaStreamTrack) => ({ kind: "audio", track }) as never;

describe("suppression processor", () => {
  it("sends the suppressor's one-channel output, enabled only while talking", () => {
    const { suppressor, processed, destination } = fakeSuppressor();
    const processor = createSuppressionProcessor("standard", suppressor, false);
    expect(isSuppressionProcessor(processor)).toBe(true);
    expect(processor.processedTrack).toBe(processed);
    expect(processed.enabled).toBe(false);
    expect(destination.channelCount).toBe(1);
    expect(suppressor.output.connect).toHaveBeenCalledWith(destination);
  });

  it("makes the suppressor listen to each new raw track once", async () => {
    const { suppressor } = fakeSuppressor();
    const processor = createSuppressionProcessor("standard", suppressor, true);
    const first = raw("first");
    await processor.init(options(first));
    await processor.restart(options(first));
    const second = raw("second");
    await processor.restart(options(second));
    expect(vi.mocked(suppressor.listen).mock.calls).toEqual([[first], [second]]);
    expect(processor.source).toBe(second);
  });

  it("stops the processed track, its destination and the suppressor when destroyed", async () => {
    const { suppressor, processed, destination } = fakeSuppressor();
    await createSuppressionProcessor("standard", suppressor, true).destroy();
    expect(processed.stop).toHaveBeenCalled();
    expect(destination.disconnect).toHaveBeenCalled();
    expect(suppressor.stop).toHaveBeenCalled();
  });

  it("tells a processor of another name apart", () => {
    expect(isSuppressionProcessor({ name: "background-blur" })).toBe(false);
    expect(isSuppressionProcessor(undefined)).toBe(false);
  });
});
