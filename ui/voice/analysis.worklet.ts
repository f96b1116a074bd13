// The "quib-voice-analysis" processor: block levels, the voice gate and the 50 ms peak reports.
// Nothing is sent to it; the threshold is its k-rate parameter "activationLevel".
import { ANALYSIS_PROCESSOR } from "./processorNames";
import { DEFAULT_ACTIVATION_LEVEL, LEVEL_FLOOR, VoiceActivity } from "./voiceActivity";
import { workletScope } from "./workletScope";

class VoiceAnalysisProcessor extends workletScope.AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [
      {
        name: "activationLevel",
        defaultValue: DEFAULT_ACTIVATION_LEVEL,
        minValue: LEVEL_FLOOR,
        maxValue: 0,
        automationRate: "k-rate",
      },
    ];
  }

  private readonly activity = new VoiceActivity(workletScope.sampleRate, (message) =>
    this.port.postMessage(message),
  );

  process(
    inputs: Float32Array[][],
    _outputs: Float32Array[][],
    parameters: Record<string, Float32Array>,
  ): boolean {
    const threshold = parameters.activationLevel?.[0] ?? DEFAULT_ACTIVATION_LEVEL;
    this.activity.process(inputs[0]?.[0] ?? null, threshold);
    return true;
  }
}

workletScope.registerProcessor(ANALYSIS_PROCESSOR, VoiceAnalysisProcessor);
