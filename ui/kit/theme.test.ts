// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appliedTheme, chooseTheme, startTheme, subscribeTheme, themeChoice } from "./theme";

// A system colour scheme that the test can flip.
function fakeSystemScheme(prefersLight: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return prefersLight;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = vi.fn((text: string) => {
    expect(text).toBe("(prefers-color-scheme: light)");
    return query as unknown as MediaQueryList;
  });
  return {
    flip(light: boolean) {
      prefersLight = light;
      for (const listener of listeners) listener();
    },
    listenerCount: () => listeners.size,
  };
}

const root = document.documentElement;
let stop: (() => void) | undefined;

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute("data-theme");
  root.style.colorScheme = "";
});
afterEach(() => {
  stop?.();
  stop = undefined;
  vi.restoreAllMocks();
});

describe("theme at start-up", () => {
  it.each<[string | null, boolean, string]>([
    [null, true, "dark"],
    ["", true, "dark"],
    ["blue", true, "dark"],
    ["Light", true, "dark"],
    ["dark", true, "dark"],
    ["light", false, "light"],
    ["system", true, "light"],
    ["system", false, "dark"],
  ])("saved %j with the system preferring light %s applies %s", (saved, light, applied) => {
    if (saved !== null) localStorage.setItem("quib.theme", saved);
    fakeSystemScheme(light);
    stop = startTheme();
    expect(root.dataset.theme).toBe(applied);
    expect(root.style.colorScheme).toBe(applied);
  });

  it("applies dark when the storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    fakeSystemScheme(true);
    stop = startTheme();
    expect(themeChoice()).toBe("dark");
    expect(root.dataset.theme).toBe("dark");
  });
});

describe("following the system", () => {
  it("switches live while the choice is system, and not otherwise", () => {
    localStorage.setItem("quib.theme", "system");
    const system = fakeSystemScheme(false);
    stop = startTheme();
    expect(root.dataset.theme).toBe("dark");
    system.flip(true);
    expect(root.dataset.theme).toBe("light");
    expect(root.style.colorScheme).toBe("light");
    chooseTheme("dark");
    system.flip(false);
    system.flip(true);
    expect(root.dataset.theme).toBe("dark");
  });

  it("stops following when stopped", () => {
    const system = fakeSystemScheme(false);
    stop = startTheme();
    expect(system.listenerCount()).toBe(1);
    stop();
    expect(system.listenerCount()).toBe(0);
  });
});

describe("chooseTheme", () => {
  it("stores, applies and tells the listeners", () => {
    const system = fakeSystemScheme(true);
    stop = startTheme();
    const listener = vi.fn();
    const unsubscribe = subscribeTheme(listener);
    chooseTheme("system");
    expect(localStorage.getItem("quib.theme")).toBe("system");
    expect(root.dataset.theme).toBe("light");
    expect(appliedTheme()).toBe("light");
    expect(listener).toHaveBeenCalledTimes(1);
    system.flip(false);
    expect(appliedTheme()).toBe("dark");
    unsubscribe();
    chooseTheme("light");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("still applies the choice when it cannot be stored", () => {
    fakeSystemScheme(false);
    stop = startTheme();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    chooseTheme("light");
    expect(themeChoice()).toBe("light");
    expect(root.dataset.theme).toBe("light");
  });
});
