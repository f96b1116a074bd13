// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { standInForModalDialogs } from "../../test/dialogElement";
import { voiceSettings } from "../settings/voiceSettings";
import { useVoiceSession, VoiceSessionProvider } from "./VoiceSessionProvider";

standInForModalDialogs();
afterEach(() => {
  cleanup();
  localStorage.clear();
});

function KeyButton() {
  const { binding, changeKey, status } = useVoiceSession();
  return (
    <button onClick={changeKey}>
      {status} {binding}
    </button>
  );
}

describe("the voice session provider", () => {
  it("gives views the session and owns the push-to-talk key dialog", () => {
    render(
      <VoiceSessionProvider>
        <KeyButton />
      </VoiceSessionProvider>,
    );
    const button = screen.getByRole("button", { name: "idle KeyV" });
    expect(screen.queryByRole("dialog", { name: "Push-to-talk key" })).toBeNull();
    fireEvent.click(button);
    const area = screen.getByRole("button", { name: /^Press the new push-to-talk key/ });
    fireEvent.keyDown(area, { key: "b", code: "KeyB" });
    expect(voiceSettings().pushToTalkKey).toBe("KeyB");
    expect(screen.queryByRole("dialog", { name: "Push-to-talk key" })).toBeNull();
    expect(screen.getByRole("button", { name: "idle KeyB" })).toBeTruthy();
  });

  it("refuses a view outside the session", () => {
    expect(() => render(<KeyButton />)).toThrow(
      "useVoiceSession is used outside the voice session",
    );
  });
});
