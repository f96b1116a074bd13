// What an AudioWorkletGlobalScope offers. TypeScript ships no library for that scope, so the
// worklets reach it through this one typed view of globalThis.

export interface WorkletProcessor {
  readonly port: MessagePort;
}

export interface WorkletProcessorOptions {
  processorOptions?: Record<string, unknown>;
}

export type ProcessorConstructor = new (options: WorkletProcessorOptions) => WorkletProcessor & {
  process(
    inputs: Float32Array[][],
    outputs: Float32Array[][],
    parameters: Record<string, Float32Array>,
  ): boolean;
};

interface AudioWorkletScope {
  AudioWorkletProcessor: new () => WorkletProcessor;
  registerProcessor(name: string, processor: ProcessorConstructor): void;
  sampleRate: number;
}

export const workletScope = globalThis as unknown as AudioWorkletScope;
