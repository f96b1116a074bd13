import { describe, expect, it } from "vitest";
import { pushToTalkTexts } from "./texts";

describe("pushToTalkTexts", () => {
  it.each([
    {
      reach: "global",
      platform: "windows",
      inputModeDetail:
        "Hold a key to talk, also while a game has focus. Not in games run as administrator: use voice activation for those.",
      dialogDescription:
        "Hold it to talk. It works while a game has focus, and the game still gets the key. Not in games run as administrator: use voice activation for those.",
      fieldHelp:
        "Works while a game has focus, and Quib listens for this key only. While you type in Quib, it types instead.",
      hint: "Hold Shift Left to talk. Works while a game has focus.",
    },
    {
      reach: "global",
      platform: "linux",
      inputModeDetail: "Hold a key to talk, also while a game has focus.",
      dialogDescription:
        "Hold it to talk. It works while a game has focus, and the game still gets the key.",
      fieldHelp:
        "Works while a game has focus, and Quib listens for this key only. While you type in Quib, it types instead.",
      hint: "Hold Shift Left to talk. Works while a game has focus.",
    },
    ...(["linux", null] as const).map((platform) => ({
      reach: "window" as const,
      platform,
      inputModeDetail: "Hold a key to talk while Quib's window has focus.",
      dialogDescription: "Hold it to talk. It works while Quib's window has focus.",
      fieldHelp: "Works while Quib's window has focus. While you type in Quib, it types instead.",
      hint: "Hold Shift Left to talk while Quib's window has focus.",
    })),
  ] as const)("reach $reach on $platform", ({ reach, platform, hint, ...texts }) => {
    const shown = pushToTalkTexts(reach, platform);
    expect(shown).toMatchObject(texts);
    expect(shown.hint("Shift Left")).toBe(hint);
  });
});
