// The audio processor that puts a noise suppressor between the microphone and the room: LiveKit
// sends its processed track in place of the raw one.
import type { AudioProcessorOptions, Track, TrackProcessor } from "livekit-client";
import type { NoiseSuppressionMode, NoiseSuppressor } from "../noiseSuppression";

export const SUPPRESSION_PROCESSOR_NAME = "quib-noise-suppression";

export interface SuppressionProcessor extends TrackProcessor<
  Track.Kind.Audio,
  AudioProcessorOptions
> {
  readonly name: typeof SUPPRESSION_PROCESSOR_NAME;
  readonly mode: NoiseSuppressionMode;
  readonly suppressor: NoiseSuppressor;
  readonly processedTrack: MediaStreamTrack;
  readonly source: MediaStreamTrack | null;
}

export function isSuppressionProcessor(processor: unknown): processor is SuppressionProcessor {
  return (processor as { name?: unknown } | undefined)?.name === SUPPRESSION_PROCESSOR_NAME;
}

export function createSuppressionProcessor(
  mode: NoiseSuppressionMode,
  suppressor: NoiseSuppressor,
  talking: boolean,
): SuppressionProcessor {
  const destination = suppressor.context.createMediaStreamDestination();
  destination.channelCount = 1;
  suppressor.output.connect(destination);
  const processedTrack = destination.stream.getAudioTracks()[0]!;
  processedTrack.enabled = talking;
  let source: MediaStreamTrack | null = null;

  const use = async (options: AudioProcessorOptions) => {
    if (options.track === source) return;
    source = options.track;
    suppressor.listen(options.track);
  };

  return {
    name: SUPPRESSION_PROCESSOR_NAME,
    mode,
    suppressor,
    processedTrack,
    get source() {
      return source;
    },
    init: use,
    restart: use,
    async destroy() {
      processedTrack.stop();
      destination.disconnect();
      try {
        suppressor.output.disconnect(destination);
      } catch {
        // The suppressor had been stopped already.
      }
      suppressor.stop();
    },
  };
}
