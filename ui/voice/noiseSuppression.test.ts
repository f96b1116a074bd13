import { describe, expect, it } from "vitest";
import {
  NoiseSuppressionUnavailable,
  captureConstraints,
  isBrowserMode,
  isEngineMode,
  microphonePermissionText,
  modeTexts,
  standardDelayEstimate,
  unavailableText,
} from "./noiseSuppression";

describe("standard delay estimate", () => {
  it.each([
    { rate: 48000, ms: 45, shown: "+45 ms" },
    { rate: 44100, ms: 46.73, shown: "+47 ms" },
    { rate: 16000, ms: 46.67, shown: "+47 ms" },
    { rate: 96000, ms: 46, shown: "+46 ms" },
    { rate: 22050, ms: 45, shown: "+45 ms" },
  ])("is about $ms ms at $rate Hz", ({ rate, ms, shown }) => {
    expect(standardDelayEstimate(rate)).toBeCloseTo(ms, 2);
    expect(modeTexts("standard", rate).delay).toBe(shown);
  });
});

describe("mode texts", () => {
  it.each([
    { where: "in a browser", inApp: false, owner: "The browser's own." },
    { where: "in the desktop app", inApp: true, owner: "Quib's built-in." },
  ])("say whose Basic is $where", ({ inApp, owner }) => {
    expect(modeTexts("basic", null, inApp).detail).toBe(
      `${owner} Removes steady noise such as fans and hum.`,
    );
  });

  it("name each mode, with the delay of Standard at the published rate, 48 kHz before one is known", () => {
    expect(modeTexts("off")).toEqual({
      label: "Off",
      delay: "+0 ms",
      detail: "No noise suppression. Others hear everything your microphone picks up.",
    });
    expect(modeTexts("basic", 44100, false)).toEqual({
      label: "Basic",
      delay: "+0 ms",
      detail: "The browser's own. Removes steady noise such as fans and hum.",
    });
    expect(modeTexts("standard", null)).toEqual({
      label: "Standard",
      delay: "+45 ms",
      detail:
        "Removes fans, hum and most other background noise. Your voice reaches others about 45 ms later.",
    });
    expect(modeTexts("standard", 44100).detail).toBe(
      "Removes fans, hum and most other background noise. Your voice reaches others about 47 ms later.",
    );
  });

  it.each([
    {
      reason: "rate" as const,
      text: "Standard noise suppression cannot run at the sample rate of your default speakers. Set them to 48 kHz, and until then Quib uses Basic.",
    },
    {
      reason: "load" as const,
      text: "Standard noise suppression could not start, so Quib uses Basic.",
    },
    {
      reason: "failed" as const,
      text: "Standard noise suppression stopped working, so Quib switched to Basic.",
    },
  ])("explain an unavailable suppressor ($reason)", ({ reason, text }) => {
    expect(unavailableText("standard", reason)).toBe(text);
    const failure = new NoiseSuppressionUnavailable(reason);
    expect(failure.message).toBe(`Noise suppression is unavailable: ${reason}`);
    expect(failure.reason).toBe(reason);
  });

  it("ask for the microphone, with or without an ending", () => {
    expect(microphonePermissionText("then join again")).toBe(
      "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings, then join again.",
    );
    expect(microphonePermissionText()).toBe(
      "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings.",
    );
  });
});

describe("modes and capture", () => {
  it("treat only standard as an engine mode and only basic as the browser's", () => {
    expect(["off", "basic", "standard"].map((mode) => isEngineMode(mode as never))).toEqual([
      false,
      false,
      true,
    ]);
    expect(["off", "basic", "standard"].map((mode) => isBrowserMode(mode as never))).toEqual([
      false,
      true,
      false,
    ]);
  });

  it("ask the browser to suppress noise only in basic, and prefer the chosen microphone", () => {
    expect(
      captureConstraints({ echoCancellation: false, noiseSuppression: "basic" }, "mic-2"),
    ).toEqual({
      deviceId: { ideal: "mic-2" },
      echoCancellation: false,
      noiseSuppression: true,
      autoGainControl: true,
    });
    expect(captureConstraints({ echoCancellation: true, noiseSuppression: "standard" })).toEqual({
      echoCancellation: true,
      noiseSuppression: false,
      autoGainControl: true,
    });
    expect(
      captureConstraints({ echoCancellation: true, noiseSuppression: "off" }, null)
        .noiseSuppression,
    ).toBe(false);
  });
});
