// The speaker test of the voice settings: two short rising tones on the chosen output device.
const TONES = [
  { frequency: 660, start: 0.05 },
  { frequency: 880, start: 0.3 },
] as const;
const TONE_SECONDS = 0.18;
const PEAK_GAIN = 0.2;
const FADE_IN_SECONDS = 0.02;
const PLAY_MS = 600;

function scheduleTone(context: AudioContext, to: AudioNode, frequency: number, start: number) {
  const oscillator = context.createOscillator();
  oscillator.frequency.value = frequency;
  const gain = context.createGain();
  const end = start + TONE_SECONDS;
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(PEAK_GAIN, start + FADE_IN_SECONDS);
  gain.gain.linearRampToValueAtTime(0, end);
  oscillator.connect(gain).connect(to);
  oscillator.start(start);
  oscillator.stop(end);
}

// Plays through an audio element, since only an element can be routed to a chosen device.
// Completes after the sound; fails when it cannot be routed or played.
export async function playTestSound(deviceId: string | null): Promise<void> {
  const context = new AudioContext();
  const audio = new Audio();
  try {
    const destination = context.createMediaStreamDestination();
    const base = context.currentTime;
    for (const { frequency, start } of TONES) {
      scheduleTone(context, destination, frequency, base + start);
    }
    audio.srcObject = destination.stream;
    if (deviceId) await audio.setSinkId(deviceId);
    await context.resume();
    await audio.play();
    await new Promise((resolve) => setTimeout(resolve, PLAY_MS));
  } finally {
    audio.pause();
    audio.srcObject = null;
    audio.remove();
    await context.close().catch(() => {});
  }
}
