// The voice analysis of the microphone: its level for the meters and its gate for voice
// activation, from the "quib-voice-analysis" worklet in the shared audio context.
import { openSharedAudioContext } from "./audioContext";
import { ANALYSIS_PROCESSOR } from "./processorNames";
import { LEVEL_FLOOR } from "./voiceActivity";

export const METER_FLOOR = -70;

export interface VoiceAnalysis {
  // The last reported peak level in dB; the floor before the first report.
  readonly level: () => number;
  readonly setActivationLevel: (db: number) => void;
  readonly listen: (source: AudioNode | MediaStreamTrack) => void;
  readonly stop: () => void;
}

// Share of a meter to fill for a level: -70 dB and below show empty, 0 dB full.
export function levelFraction(db: number): number {
  return Math.min(1, Math.max(0, (db - METER_FLOOR) / -METER_FLOOR));
}

function isAudioNode(source: AudioNode | MediaStreamTrack): source is AudioNode {
  return typeof (source as AudioNode).connect === "function";
}

export async function startVoiceAnalysis(
  source: AudioNode | MediaStreamTrack,
  activationLevel: number,
  onGate: (open: boolean) => void,
): Promise<VoiceAnalysis> {
  const { context, release } = await openSharedAudioContext();
  let node: AudioWorkletNode;
  try {
    node = new AudioWorkletNode(context, ANALYSIS_PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 0,
      channelCount: 1,
      channelCountMode: "explicit",
      channelInterpretation: "speakers",
      parameterData: { activationLevel },
    });
  } catch (error) {
    release();
    throw error;
  }

  let level = LEVEL_FLOOR;
  let stopped = false;
  // The node feeding the analysis; a stream source only when we made it from a track.
  let current: { node: AudioNode; owned: boolean } | null = null;

  node.port.onmessage = (event: MessageEvent<unknown>) => {
    if (stopped) return;
    if (typeof event.data === "boolean") onGate(event.data);
    else if (typeof event.data === "number") level = event.data;
  };

  // A node handed in may feed others too (the suppressor feeds the call), so only its link to
  // the analysis is cut.
  const disconnectCurrent = () => {
    if (!current) return;
    if (current.owned) current.node.disconnect();
    else {
      try {
        current.node.disconnect(node);
      } catch {
        // It was no longer connected to the analysis.
      }
    }
    current = null;
  };

  const listen = (next: AudioNode | MediaStreamTrack) => {
    if (stopped) return;
    disconnectCurrent();
    current = isAudioNode(next)
      ? { node: next, owned: false }
      : { node: context.createMediaStreamSource(new MediaStream([next])), owned: true };
    current.node.connect(node);
  };

  try {
    listen(source);
  } catch (error) {
    stopped = true;
    node.disconnect();
    release();
    throw error;
  }
  return {
    level: () => level,
    setActivationLevel(db) {
      node.parameters.get("activationLevel")?.setValueAtTime(db, context.currentTime);
    },
    listen,
    stop() {
      if (stopped) return;
      stopped = true;
      disconnectCurrent();
      node.port.onmessage = null;
      node.disconnect();
      release();
    },
  };
}
