// RNNoise's WebAssembly module, instantiated without imports: the denoiser, and the resampler's
// multiply-add loop in the same memory.
export interface RnnoiseExports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  malloc(bytes: number): number;
  rnnoise_create(model: number): number;
  rnnoise_process_frame(state: number, output: number, input: number): number;
  rnnoise_get_frame_size(): number;
  // Addresses of the table, history, positions and output; see Resampler.
  resample(
    table: number,
    history: number,
    oldest: number,
    phaseStart: number,
    stride: number,
    output: number,
    count: number,
  ): void;
}

export function instantiateRnnoise(wasm: unknown): RnnoiseExports {
  if (!(wasm instanceof ArrayBuffer) && !ArrayBuffer.isView(wasm))
    throw new Error("No WebAssembly module");
  const module = new WebAssembly.Module(wasm as BufferSource);
  const rnnoise = new WebAssembly.Instance(module, {}).exports as unknown as RnnoiseExports;
  rnnoise._initialize();
  return rnnoise;
}
