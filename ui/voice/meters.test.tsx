// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ActivationMeter, BarMeter } from "./meters";

// Animation frames driven by hand: advance(ms) runs the frames of that much time, 16 ms apart.
let frames: Map<number, FrameRequestCallback>;
let now: number;
beforeEach(() => {
  frames = new Map();
  now = 0;
  let next = 1;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(next, callback);
    return next++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function advance(ms: number) {
  act(() => {
    for (const end = now + ms; now < end;) {
      now += 16;
      const due = [...frames.entries()];
      frames.clear();
      for (const [, callback] of due) callback(now);
    }
  });
}

describe("bar meter", () => {
  it("rises from 30 % to 100 %, is hidden from assistive technology, and lights round(fraction × count) bars", () => {
    let level = -100;
    const { container } = render(<BarMeter level={() => level} count={10} />);
    const meter = container.firstElementChild as HTMLElement;
    const bars = [...meter.children] as HTMLElement[];
    expect(meter.getAttribute("aria-hidden")).toBe("true");
    expect(meter.dataset.kind).toBe("sent");
    expect(bars.map((bar) => parseFloat(bar.style.height))).toEqual(
      [30, 37.78, 45.56, 53.33, 61.11, 68.89, 76.67, 84.44, 92.22, 100].map((height) =>
        expect.closeTo(height, 1),
      ),
    );

    level = -35;
    advance(100);
    expect(bars.filter((bar) => bar.hasAttribute("data-on"))).toHaveLength(5);
    level = 0;
    advance(100);
    expect(bars.filter((bar) => bar.hasAttribute("data-on"))).toHaveLength(10);
  });

  it("polls at most every 50 ms", () => {
    const level = vi.fn(() => -20);
    render(<BarMeter level={level} kind="test" count={20} />);
    advance(16 * 30);
    // 480 ms of frames 16 ms apart: a poll on the first frame, then on every fourth (64 ms).
    expect(level).toHaveBeenCalledTimes(8);
  });

  it("lights nothing without a level function", () => {
    const { container, rerender } = render(<BarMeter level={() => 0} />);
    advance(100);
    expect(container.querySelectorAll("[data-on]")).toHaveLength(10);
    rerender(<BarMeter level={null} />);
    expect(container.querySelectorAll("[data-on]")).toHaveLength(0);
  });
});

describe("activation meter", () => {
  it("fills to the level's fraction, marks levels at or above the threshold, and draws the threshold line", () => {
    let level = -35;
    const { container } = render(<ActivationMeter level={() => level} activationLevel={-50} />);
    const meter = container.firstElementChild as HTMLElement;
    const fill = meter.querySelector(".activation-meter-fill") as HTMLElement;
    const line = meter.querySelector(".activation-meter-line") as HTMLElement;
    expect(meter.getAttribute("aria-hidden")).toBe("true");
    expect(parseFloat(line.style.left)).toBeCloseTo(28.57, 2);

    advance(20);
    expect(fill.style.transform).toBe("scaleX(0.5)");
    expect(meter.hasAttribute("data-above")).toBe(true);
    level = -50;
    advance(60);
    expect(meter.hasAttribute("data-above")).toBe(true);
    level = -80;
    advance(60);
    expect(fill.style.transform).toBe("scaleX(0)");
    expect(meter.hasAttribute("data-above")).toBe(false);
  });

  it("compares the next poll with a threshold changed while the same level function polls", () => {
    const level = () => -35;
    const { container, rerender } = render(<ActivationMeter level={level} activationLevel={-50} />);
    const meter = container.firstElementChild as HTMLElement;
    advance(20);
    expect(meter.hasAttribute("data-above")).toBe(true);
    rerender(<ActivationMeter level={level} activationLevel={-20} />);
    advance(60);
    expect(meter.hasAttribute("data-above")).toBe(false);
  });

  it("shows live, drops the line on request, and empties without a level function", () => {
    const { container, rerender } = render(
      <ActivationMeter level={() => -10} activationLevel={-50} live line={false} />,
    );
    const meter = container.firstElementChild as HTMLElement;
    advance(20);
    expect(meter.dataset.live).toBe("true");
    expect(meter.querySelector(".activation-meter-line")).toBeNull();
    rerender(<ActivationMeter level={null} activationLevel={-50} />);
    expect((meter.querySelector(".activation-meter-fill") as HTMLElement).style.transform).toBe(
      "scaleX(0)",
    );
    expect(meter.hasAttribute("data-above")).toBe(false);
    expect(meter.dataset.live).toBeUndefined();
  });
});
