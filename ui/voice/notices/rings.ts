// The two ringing sounds of a direct call, synthesised at run time: no sound file is shipped.
export type RingKind = "incoming" | "outgoing";

// One tone of a ring; start and length in seconds from the ring's beginning.
export interface Tone {
  readonly frequency: number;
  readonly start: number;
  readonly length: number;
}

interface Pattern {
  readonly period: number;
  readonly peak: number;
  readonly tones: readonly { frequency: number; offset: number; length: number }[];
}

const patterns: Record<RingKind, Pattern> = {
  incoming: {
    period: 2,
    peak: 0.25,
    tones: [
      { frequency: 660, offset: 0, length: 0.16 },
      { frequency: 880, offset: 0.22, length: 0.16 },
    ],
  },
  outgoing: { period: 3, peak: 0.08, tones: [{ frequency: 440, offset: 0, length: 1 }] },
};

// The ring starts this long after it is asked for, so that the first tone is not cut at its start.
const lead = 0.05;
// Every tone fades in and out over this time, so that it does not click.
const fade = 0.02;

// The tones of a ring that lasts the given seconds. A tone that begins before the end plays whole.
export function ringSchedule(kind: RingKind, seconds: number): Tone[] {
  const { period, tones } = patterns[kind];
  const schedule: Tone[] = [];
  if (!(seconds > 0) || !Number.isFinite(seconds)) return schedule;
  for (let periodStart = 0; periodStart < seconds; periodStart += period) {
    for (const tone of tones) {
      const start = periodStart + tone.offset;
      if (start < seconds) schedule.push({ frequency: tone.frequency, start, length: tone.length });
    }
  }
  return schedule;
}

// Builds the ring's oscillators on a context, into the given node; they start shortly after the
// context's current time and stop by themselves. Rings and their offline checks share it.
export function scheduleRing(
  context: BaseAudioContext,
  output: AudioNode,
  kind: RingKind,
  seconds: number,
): void {
  const zero = context.currentTime + lead;
  const { peak } = patterns[kind];
  for (const tone of ringSchedule(kind, seconds)) {
    const start = zero + tone.start;
    const end = start + tone.length;
    const oscillator = context.createOscillator();
    oscillator.type = "sine";
    oscillator.frequency.value = tone.frequency;
    const gain = context.createGain();
    gain.gain.value = 0;
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(peak, start + fade);
    gain.gain.setValueAtTime(peak, end - fade);
    gain.gain.linearRampToValueAtTime(0, end);
    oscillator.connect(gain).connect(output);
    oscillator.start(start);
    oscillator.stop(end);
  }
}

// Rings for the given seconds on an output device (the default output for an empty id); gives
// back the function that stops it. A device that cannot be used leaves the ring on the default.
export function startRing(kind: RingKind, seconds: number, deviceId = ""): () => void {
  if (ringSchedule(kind, seconds).length === 0) return () => {};
  let context: AudioContext;
  try {
    context = new AudioContext();
  } catch {
    return () => {};
  }
  const destination = context.createMediaStreamDestination();
  scheduleRing(context, destination, kind, seconds);
  const element = new Audio();
  element.srcObject = destination.stream;
  let stopped = false;

  const play = async () => {
    if (deviceId !== "") await element.setSinkId(deviceId).catch(() => {});
    if (stopped) return;
    await context.resume();
    if (!stopped) await element.play();
  };
  play().catch(() => {});

  return () => {
    if (stopped) return;
    stopped = true;
    element.pause();
    element.srcObject = null;
    context.close().catch(() => {});
  };
}
