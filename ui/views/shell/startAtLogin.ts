import { useCallback, useEffect, useRef, useState } from "react";
import { hostInfo, invokeHost, isInHost } from "../../core/host";
import type { MenuEntry } from "../../kit";

// The settings menu's start-at-log-in entry: on, off, or undetermined (hidden), read from the host
// when the menu first mounts and again after every change, so the check shows the real state.

const wordings = {
  windows: {
    label: "Start with Windows",
    failureTitle: "Start with Windows did not change",
    failureText:
      "Windows did not let Quib change it. You can also turn Quib on or off under Startup apps in Windows Settings.",
  },
  linux: {
    label: "Start when you log in",
    failureTitle: "Start when you log in did not change",
    failureText:
      "Your desktop did not let Quib change it. You can also turn Quib on or off in your desktop's startup applications settings.",
  },
} as const;

export type StartAtLoginWording = (typeof wordings)[keyof typeof wordings];

export interface StartAtLogin {
  // Null while the state is undetermined.
  entry: MenuEntry | null;
  wording: StartAtLoginWording;
  failed: boolean;
  dismissFailure(): void;
}

export function useStartAtLogin(): StartAtLogin {
  const [on, setOn] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  // Newer reads win: an answer whose read is no longer the latest is dropped.
  const reads = useRef(0);
  const wording = wordings[hostInfo()?.platform ?? "windows"];

  const read = useCallback(async () => {
    const attempt = ++reads.current;
    let state: boolean | null = null;
    try {
      state = (await invokeHost<boolean>("starts_with_windows")) === true;
    } catch (error) {
      console.error("whether Quib starts with the session is unknown", error);
    }
    if (attempt === reads.current) setOn(state);
  }, []);

  useEffect(() => {
    if (isInHost()) void read();
  }, [read]);

  const change = async (to: boolean) => {
    try {
      await invokeHost("set_start_with_windows", { on: to });
    } catch (error) {
      console.error("starting with the session did not change", error);
      setFailed(true);
    }
    await read();
  };

  return {
    entry:
      on === null
        ? null
        : { kind: "checkbox", label: wording.label, checked: on, onSelect: () => void change(!on) },
    wording,
    failed,
    dismissFailure: () => setFailed(false),
  };
}
