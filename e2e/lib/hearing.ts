// What a call page user hears of another person while that person's talk input is held and after
// it is let go.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { loudestReceived } from "./callPage";

export const HEARD_DB = -45;
export const SILENT_DB = -80;

// The loudest level of half-second windows, taken until one meets the condition or the time is
// up: a loaded machine may take long to carry a change through, and is waited for.
export async function receivedUntil(
  listener: Page,
  done: (level: number) => boolean,
  ms = 30_000,
): Promise<number> {
  const deadline = Date.now() + ms;
  let level = await loudestReceived(listener, 500);
  while (!done(level) && Date.now() < deadline) level = await loudestReceived(listener, 500);
  return level;
}

// Holds the input down, then lets it go: the listener hears the talker while it is held (or, over
// a second and a half, not at all), and then nothing once it is let go.
export async function expectHeard(
  listener: Page,
  heard: boolean,
  hold: () => void,
  release: () => void,
) {
  hold();
  const held = heard
    ? await receivedUntil(listener, (level) => level > HEARD_DB)
    : await loudestReceived(listener, 1500);
  release();
  // Past the tail that the listener's jitter buffer still plays.
  const after = await receivedUntil(listener, (level) => level < SILENT_DB);
  const levels = `loudest levels received: ${held.toFixed(1)} dB held, ${after.toFixed(1)} dB after`;
  console.log(levels);
  if (heard) expect(held, levels).toBeGreaterThan(HEARD_DB);
  else expect(held, levels).toBeLessThan(SILENT_DB);
  expect(after, levels).toBeLessThan(SILENT_DB);
}
