// The RNNoise engine: loaded on first use of "standard", it makes "quib-rnnoise" worklet nodes.
import rnnoiseWasmUrl from "virtual:rnnoise.wasm";
import rnnoiseWorkletUrl from "./rnnoise.worklet.ts?worker&url";
import { frameLengthAt } from "./framer";
import { RNNOISE_PROCESSOR } from "./processorNames";
import { NoiseSuppressionUnavailable } from "./unavailable";

let pendingBytes: Promise<ArrayBuffer> | null = null;
const addedModules = new WeakMap<BaseAudioContext, Promise<void>>();

// XHR rather than fetch(): the desktop host's own scheme refuses fetch() but answers XHR. Its
// replies carry no HTTP status, so there a body without one counts as loaded.
function requestBytes(url: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("GET", url);
    request.responseType = "arraybuffer";
    request.onload = () => {
      const body = request.response as ArrayBuffer | null;
      const scheme = new URL(request.responseURL || url, document.baseURI).protocol;
      const statusless = request.status === 0 && scheme !== "http:" && scheme !== "https:";
      const ok =
        (request.status >= 200 && request.status < 300) ||
        (statusless && body !== null && body.byteLength > 0);
      if (ok && body) resolve(body);
      else reject(new Error(`RNNoise could not be loaded: ${request.status}`));
    };
    request.onerror = () => reject(new Error(`RNNoise could not be loaded: ${request.status}`));
    request.send();
  });
}

async function fetchAndValidate(): Promise<ArrayBuffer> {
  const bytes = await requestBytes(rnnoiseWasmUrl);
  if (typeof WebAssembly === "undefined" || !WebAssembly.validate(bytes)) {
    throw new Error("This browser cannot run RNNoise");
  }
  return bytes;
}

// One shared load per page; a failed one is forgotten so that the next attempt fetches again.
function loadRnnoiseBytes(): Promise<ArrayBuffer> {
  if (!pendingBytes) {
    const load = fetchAndValidate();
    pendingBytes = load;
    load.catch(() => {
      if (pendingBytes === load) pendingBytes = null;
    });
  }
  return pendingBytes;
}

function addWorkletModule(context: BaseAudioContext): Promise<void> {
  let added = addedModules.get(context);
  if (!added) {
    const adding = context.audioWorklet.addModule(rnnoiseWorkletUrl);
    added = adding;
    addedModules.set(context, adding);
    adding.catch(() => {
      if (addedModules.get(context) === adding) addedModules.delete(context);
    });
  }
  return added;
}

export const rnnoiseEngine = {
  async createNode(context: BaseAudioContext): Promise<AudioWorkletNode> {
    if (frameLengthAt(context.sampleRate) === null) throw new NoiseSuppressionUnavailable("rate");
    let wasm: ArrayBuffer;
    try {
      [wasm] = await Promise.all([loadRnnoiseBytes(), addWorkletModule(context)]);
    } catch (cause) {
      throw new NoiseSuppressionUnavailable("load", { cause });
    }
    return new AudioWorkletNode(context, RNNOISE_PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: "explicit",
      channelInterpretation: "speakers",
      processorOptions: { wasm },
    });
  },
};
