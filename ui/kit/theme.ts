import { useSyncExternalStore } from "react";

export type ThemeChoice = "dark" | "light" | "system";
export type AppliedTheme = "dark" | "light";

export const themeChoices: readonly ThemeChoice[] = ["dark", "light", "system"];

const storageKey = "quib.theme";
const lightQuery = "(prefers-color-scheme: light)";

let choice: ThemeChoice = "dark";
let systemScheme: MediaQueryList | null = null;
const listeners = new Set<() => void>();

function isThemeChoice(value: unknown): value is ThemeChoice {
  return themeChoices.includes(value as ThemeChoice);
}

/** The saved choice; a missing, unreadable or unknown value counts as dark. */
export function readSavedTheme(): ThemeChoice {
  try {
    const saved = window.localStorage.getItem(storageKey);
    return isThemeChoice(saved) ? saved : "dark";
  } catch {
    return "dark";
  }
}

export function resolveTheme(choice: ThemeChoice, systemPrefersLight: boolean): AppliedTheme {
  if (choice === "system") return systemPrefersLight ? "light" : "dark";
  return choice;
}

function systemPrefersLight(): boolean {
  return systemScheme?.matches ?? false;
}

function apply() {
  const applied = resolveTheme(choice, systemPrefersLight());
  const root = document.documentElement;
  root.dataset.theme = applied;
  root.style.colorScheme = applied;
}

/**
 * Applies the saved theme and follows the system's colour scheme from then on. Called once at
 * start-up, before the first render; returns a function that stops following.
 */
export function startTheme(): () => void {
  choice = readSavedTheme();
  systemScheme = typeof window.matchMedia === "function" ? window.matchMedia(lightQuery) : null;
  const scheme = systemScheme;
  scheme?.addEventListener("change", apply);
  apply();
  return () => {
    scheme?.removeEventListener("change", apply);
    if (systemScheme === scheme) systemScheme = null;
  };
}

/** Stores, applies and announces a new choice. A storage failure only loses the memory of it. */
export function chooseTheme(next: ThemeChoice): void {
  try {
    window.localStorage.setItem(storageKey, next);
  } catch {
    // The theme still applies for this session.
  }
  if (next === choice) return;
  choice = next;
  apply();
  for (const listener of [...listeners]) listener();
}

export function themeChoice(): ThemeChoice {
  return choice;
}

export function appliedTheme(): AppliedTheme {
  return resolveTheme(choice, systemPrefersLight());
}

export function subscribeTheme(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useThemeChoice(): ThemeChoice {
  return useSyncExternalStore(subscribeTheme, themeChoice);
}
