// The level of the call audio a test page plays: every audio element with a media stream is tapped
// once into one analyser, read as the power level in dB over its window (-100 for silence).
export function createReceivedLevel(): { context: AudioContext; level(): number } {
  const context = new AudioContext();
  const analyser = context.createAnalyser();
  analyser.fftSize = 4096;
  const tapped = new WeakSet<HTMLMediaElement>();
  return {
    context,
    level() {
      for (const element of document.querySelectorAll("audio")) {
        if (tapped.has(element) || !(element.srcObject instanceof MediaStream)) continue;
        tapped.add(element);
        context.createMediaStreamSource(element.srcObject).connect(analyser);
      }
      const samples = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const sample of samples) sum += sample * sample;
      const mean = sum / samples.length;
      return mean > 1e-10 ? 10 * Math.log10(mean) : -100;
    },
  };
}
