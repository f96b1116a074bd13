// The texts that explain push-to-talk. They depend on how far the listener hears the key, and,
// for the global reach, on the platform: only Windows keeps programs run as administrator from
// the host's input.
import type { HostPlatform, PushToTalkReach } from "../../core/host";

export interface PushToTalkTexts {
  // Detail of the "Push-to-talk" input mode.
  readonly inputModeDetail: string;
  readonly dialogDescription: string;
  // Help under the push-to-talk key field.
  readonly fieldHelp: string;
  // Hint for the push-to-talk input mode, with the binding's label.
  readonly hint: (key: string) => string;
}

export const voiceActivationHint = "Your microphone opens when you speak, without a key.";

const administratorNote = " Not in games run as administrator: use voice activation for those.";

// `platform` is the host's, or null in a plain browser.
export function pushToTalkTexts(
  reach: PushToTalkReach,
  platform: HostPlatform | null,
): PushToTalkTexts {
  if (reach === "window") {
    return {
      inputModeDetail: "Hold a key to talk while Quib's window has focus.",
      dialogDescription: "Hold it to talk. It works while Quib's window has focus.",
      fieldHelp: "Works while Quib's window has focus. While you type in Quib, it types instead.",
      hint: (key) => `Hold ${key} to talk while Quib's window has focus.`,
    };
  }
  const note = platform === "linux" ? "" : administratorNote;
  return {
    inputModeDetail: `Hold a key to talk, also while a game has focus.${note}`,
    dialogDescription: `Hold it to talk. It works while a game has focus, and the game still gets the key.${note}`,
    fieldHelp:
      "Works while a game has focus, and Quib listens for this key only. While you type in Quib, it types instead.",
    hint: (key) => `Hold ${key} to talk. Works while a game has focus.`,
  };
}
