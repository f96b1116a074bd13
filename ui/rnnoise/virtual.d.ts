// The URL of RNNoise's WebAssembly build, provided by ./vitePlugin.ts.
declare module "virtual:rnnoise.wasm" {
  const url: string;
  export default url;
}
