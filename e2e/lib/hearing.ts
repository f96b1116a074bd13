// What a call page user hears of another person while that person's talk input is held and after
// it is let go.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { loudestReceived } from "./callPage";
import { sleep } from "./host";

// Holds the input down, then lets it go: the listener hears the talker while it is held (or not
// at all), and nothing once it is let go.
export async function expectHeard(
  listener: Page,
  heard: boolean,
  hold: () => void,
  release: () => void,
) {
  hold();
  await sleep(500);
  const held = await loudestReceived(listener);
  // Past the tail that the listener's jitter buffer still plays.
  release();
  await sleep(1000);
  const after = await loudestReceived(listener);
  const levels = `loudest levels received: ${held.toFixed(1)} dB held, ${after.toFixed(1)} dB after`;
  console.log(levels);
  if (heard) expect(held, levels).toBeGreaterThan(-45);
  else expect(held, levels).toBeLessThan(-80);
  expect(after, levels).toBeLessThan(-80);
}
