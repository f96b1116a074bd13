// The "quib-rnnoise" processor: RNNoise on the microphone, on the audio rendering thread.
// It posts "ready" once RNNoise runs, or "failed"; once failed it passes its input through.
import { createFramer, type BlockFramer } from "./framer";
import { RNNOISE_PROCESSOR } from "./processorNames";
import { createRnnoiseFrameStep } from "./rnnoiseFrameStep";
import { instantiateRnnoise } from "./rnnoiseModule";
import { workletScope, type WorkletProcessorOptions } from "./workletScope";

class RnnoiseProcessor extends workletScope.AudioWorkletProcessor {
  private framer: BlockFramer | null = null;
  private failed = false;

  constructor(options: WorkletProcessorOptions) {
    super();
    try {
      const rnnoise = instantiateRnnoise(options.processorOptions?.wasm);
      const step = createRnnoiseFrameStep(rnnoise);
      this.framer = createFramer(workletScope.sampleRate, step, rnnoise);
      this.port.postMessage("ready");
    } catch {
      this.failed = true;
      this.port.postMessage("failed");
    }
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const output = outputs[0]?.[0];
    if (!output) return true;
    const input = inputs[0]?.[0] ?? null;
    if (!this.failed && this.framer) {
      try {
        this.framer.process(input, output);
      } catch {
        this.failed = true;
        this.port.postMessage("failed");
      }
    }
    if (this.failed) {
      if (input) output.set(input);
      else output.fill(0);
    }
    return true;
  }
}

workletScope.registerProcessor(RNNOISE_PROCESSOR, RnnoiseProcessor);
