// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostBridge, HostPlatform } from "../../core/host";
import { standInForModalDialogs } from "../../test/dialogElement";
import { VoiceSessionProvider } from "../../voice/session/VoiceSessionProvider";
import { SettingsMenu } from "./SettingsMenu";

standInForModalDialogs();

// The settings menu inside a host whose two start-at-log-in commands answer from a script: each
// call takes the next answer queued for its name (a value, or an Error for a failure).
type Scripted = unknown;
function installHost(platform: HostPlatform, script: Record<string, Scripted[]>) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const bridge: HostBridge = {
    platform,
    pushToTalkReach: "global",
    serviceOrigin: "https://quib.example",
    mediaOrigin: "wss://media.quib.example",
    version: "0.3.0",
    invoke: async (name, args) => {
      calls.push({ name, args });
      const next = script[name]?.shift();
      if (next === undefined) throw `no answer for ${name}`;
      if (next instanceof Error) throw next.message;
      return next;
    },
    listen: async () => async () => {},
  };
  (globalThis as { quibHost?: HostBridge }).quibHost = bridge;
  return calls;
}

afterEach(() => {
  cleanup();
  delete (globalThis as { quibHost?: HostBridge }).quibHost;
  vi.restoreAllMocks();
});

async function openMenu() {
  render(
    <MemoryRouter>
      <VoiceSessionProvider>
        <SettingsMenu />
      </VoiceSessionProvider>
    </MemoryRouter>,
  );
  // Let the first read answer.
  await act(async () => {});
  fireEvent.click(screen.getByRole("button", { name: "Settings" }));
}

const entry = (label: string) => screen.queryByRole("menuitemcheckbox", { name: label });

describe("the start-at-log-in entry", () => {
  it.each([
    ["linux", "Start when you log in"],
    ["windows", "Start with Windows"],
  ] as const)(
    "on %s reads %s, turns it off and shows the state read again",
    async (platform, label) => {
      const calls = installHost(platform, {
        starts_with_windows: [true, false],
        set_start_with_windows: [null],
      });
      await openMenu();
      expect(entry(label)!.getAttribute("aria-checked")).toBe("true");

      await act(async () => fireEvent.click(entry(label)!));
      expect(calls).toEqual([
        { name: "starts_with_windows", args: {} },
        { name: "set_start_with_windows", args: { on: false } },
        { name: "starts_with_windows", args: {} },
      ]);
      fireEvent.click(screen.getByRole("button", { name: "Settings" }));
      expect(entry(label)!.getAttribute("aria-checked")).toBe("false");
      expect(screen.queryByRole("dialog")).toBeNull();
    },
  );

  it.each([
    [
      "linux",
      "Start when you log in",
      "Start when you log in did not change",
      "Your desktop did not let Quib change it. You can also turn Quib on or off in your desktop's startup applications settings.",
    ],
    [
      "windows",
      "Start with Windows",
      "Start with Windows did not change",
      "Windows did not let Quib change it. You can also turn Quib on or off under Startup apps in Windows Settings.",
    ],
  ] as const)(
    "on %s says a refused change in the platform's words and re-reads",
    async (platform, label, title, text) => {
      const errors = vi.spyOn(console, "error").mockImplementation(() => {});
      const calls = installHost(platform, {
        starts_with_windows: [false, false],
        set_start_with_windows: [new Error("Permission denied (0x0000000D)")],
      });
      await openMenu();
      await act(async () => fireEvent.click(entry(label)!));

      const dialog = screen.getByRole("dialog", { name: title });
      expect(dialog.textContent).toContain(text);
      expect(errors).toHaveBeenCalledWith(
        "starting with the session did not change",
        "Permission denied (0x0000000D)",
      );
      expect(calls.map((call) => call.name)).toEqual([
        "starts_with_windows",
        "set_start_with_windows",
        "starts_with_windows",
      ]);
      fireEvent.click(screen.getByRole("button", { name: "OK" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Settings" }));
      expect(entry(label)!.getAttribute("aria-checked")).toBe("false");
    },
  );

  it("stays hidden when the state cannot be read, and outside the desktop app", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    installHost("linux", { starts_with_windows: [new Error("Is a directory (0x00000015)")] });
    await openMenu();
    expect(entry("Start when you log in")).toBeNull();
    expect(errors).toHaveBeenCalledWith(
      "whether Quib starts with the session is unknown",
      "Is a directory (0x00000015)",
    );
    // Voice settings, theme, the update entry, then the privacy policy: no separator for the
    // entry that is not there.
    expect(screen.queryByRole("menuitem", { name: /Check for updates/ })).not.toBeNull();
    expect(screen.getAllByRole("separator")).toHaveLength(3);
    cleanup();

    delete (globalThis as { quibHost?: HostBridge }).quibHost;
    await openMenu();
    expect(entry("Start with Windows")).toBeNull();
    expect(entry("Start when you log in")).toBeNull();
  });
});
