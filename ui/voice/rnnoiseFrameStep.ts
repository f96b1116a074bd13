// The frame step on RNNoise's WebAssembly build: one 480-sample frame at 48000 Hz in, one out.
// RNNoise works on 16-bit sample magnitudes, the audio graph on floats within ±1.
import { FRAME, type FrameStep } from "./framer";
import type { RnnoiseExports } from "./rnnoiseModule";

const SCALE = 32768;

export function createRnnoiseFrameStep(rnnoise: RnnoiseExports): FrameStep {
  if (rnnoise.rnnoise_get_frame_size() !== FRAME) throw new Error("Unexpected frame size");
  const state = rnnoise.rnnoise_create(0);
  const inputAddress = rnnoise.malloc(FRAME * 4);
  const outputAddress = rnnoise.malloc(FRAME * 4);
  if (state === 0 || inputAddress === 0 || outputAddress === 0) throw new Error("Out of memory");

  let input = new Float32Array(rnnoise.memory.buffer, inputAddress, FRAME);
  let output = new Float32Array(rnnoise.memory.buffer, outputAddress, FRAME);
  // RNNoise sets up its FFT on the first frame, which grows the memory and leaves the views
  // detached: they are made again then, and only then.
  const refreshViews = () => {
    if (input.buffer === rnnoise.memory.buffer) return;
    input = new Float32Array(rnnoise.memory.buffer, inputAddress, FRAME);
    output = new Float32Array(rnnoise.memory.buffer, outputAddress, FRAME);
  };
  return (frame, result) => {
    refreshViews();
    for (let i = 0; i < FRAME; i++) input[i] = frame[i]! * SCALE;
    rnnoise.rnnoise_process_frame(state, outputAddress, inputAddress);
    refreshViews();
    for (let i = 0; i < FRAME; i++) result[i] = output[i]! / SCALE;
  };
}
