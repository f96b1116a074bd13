// Level meters of the voice dock and the voice settings. They poll a level function on
// animation frames, at most every 50 ms, and touch the page only when what they show changed.
// Both are decoration: assistive technology skips them.
import { useEffect, useEffectEvent, useRef } from "react";
import { levelFraction } from "./voiceAnalysis";
import "./meters.css";

export const METER_POLL_MS = 50;

type LevelFunction = () => number;

// Calls onPoll with the level on animation frames, at most every METER_POLL_MS.
function usePolledLevel(
  level: LevelFunction | null | undefined,
  onPoll: (db: number) => void,
): void {
  const poll = useEffectEvent(onPoll);
  useEffect(() => {
    if (!level) return;
    let frame = 0;
    let last = -Infinity;
    const tick = (now: number) => {
      if (now - last >= METER_POLL_MS) {
        last = now;
        poll(level());
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [level]);
}

export interface ActivationMeterProps {
  readonly level?: LevelFunction | null;
  // The gate threshold in dB.
  readonly activationLevel: number;
  // The user transmits.
  readonly live?: boolean;
  // Show the threshold marker.
  readonly line?: boolean;
}

export function ActivationMeter({
  level,
  activationLevel,
  live = false,
  line = true,
}: ActivationMeterProps) {
  const meterRef = useRef<HTMLDivElement>(null);
  const fillRef = useRef<HTMLSpanElement>(null);
  const shown = useRef({ fraction: 0, above: false });

  const show = (fraction: number, above: boolean) => {
    const meter = meterRef.current;
    const fill = fillRef.current;
    if (!meter || !fill) return;
    if (fraction !== shown.current.fraction) fill.style.transform = `scaleX(${fraction})`;
    if (above !== shown.current.above) meter.toggleAttribute("data-above", above);
    shown.current = { fraction, above };
  };

  usePolledLevel(level, (db) => show(levelFraction(db), db >= activationLevel));
  useEffect(() => {
    if (!level) show(0, false);
  }, [level]);

  return (
    <div
      ref={meterRef}
      className="activation-meter"
      aria-hidden="true"
      data-live={live ? "true" : undefined}
    >
      <span ref={fillRef} className="activation-meter-fill" style={{ transform: "scaleX(0)" }} />
      {line && (
        <span
          className="activation-meter-line"
          style={{ left: `${levelFraction(activationLevel) * 100}%` }}
        />
      )}
    </div>
  );
}

export interface BarMeterProps {
  readonly level?: LevelFunction | null;
  readonly kind?: "sent" | "test";
  readonly count?: number;
}

// Bar i rises from 30 % to 100 % of the meter's height.
export function barHeight(index: number, count: number): number {
  return 30 + (index * 70) / Math.max(1, count - 1);
}

export function BarMeter({ level, kind = "sent", count = 10 }: BarMeterProps) {
  const barsRef = useRef<HTMLSpanElement[]>([]);
  const lit = useRef(0);

  const light = (next: number) => {
    if (next === lit.current) return;
    barsRef.current.forEach((bar, index) => bar?.toggleAttribute("data-on", index < next));
    lit.current = next;
  };

  usePolledLevel(level, (db) => light(Math.round(levelFraction(db) * count)));
  useEffect(() => {
    // After a change of count every bar is set again on the next poll.
    barsRef.current.length = count;
    lit.current = -1;
    if (!level) light(0);
  }, [level, count]);

  return (
    <div className="bar-meter" aria-hidden="true" data-kind={kind}>
      {Array.from({ length: count }, (_, index) => (
        <span
          key={index}
          ref={(bar) => {
            if (bar) barsRef.current[index] = bar;
          }}
          className="bar-meter-bar"
          style={{ height: `${barHeight(index, count)}%` }}
        />
      ))}
    </div>
  );
}
