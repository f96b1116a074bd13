// The level of the call audio a test page plays, as the user hears it: the media stream of every
// audio element is tapped once into its own analyser (by stream, as LiveKit reuses elements) and
// counts at the element's volume (where a person's volume is applied), and not at all while the
// element is muted or paused; the power level in dB over the analyser's window (-100 for silence).
// Self-contained, so that it also runs as an init script.
export function createReceivedLevel(): { context: AudioContext; level(): number } {
  const context = new AudioContext();
  const taps = new WeakMap<MediaStream, AnalyserNode>();
  const samples = new Float32Array(4096);
  return {
    context,
    level() {
      let power = 0;
      for (const element of document.querySelectorAll("audio")) {
        const stream = element.srcObject;
        if (!(stream instanceof MediaStream)) continue;
        let analyser = taps.get(stream);
        if (!analyser) {
          analyser = context.createAnalyser();
          analyser.fftSize = samples.length;
          context.createMediaStreamSource(stream).connect(analyser);
          taps.set(stream, analyser);
        }
        if (element.muted || element.paused) continue;
        analyser.getFloatTimeDomainData(samples);
        let sum = 0;
        for (const sample of samples) sum += sample * sample;
        power += (sum / samples.length) * element.volume * element.volume;
      }
      return power > 1e-10 ? 10 * Math.log10(power) : -100;
    },
  };
}
