// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const session = vi.hoisted(() => ({
  state: {
    status: "signed-in",
    user: { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false },
  },
}));

// The realtime connection's status, driven by the test.
const realtime = vi.hoisted(() => {
  let status = { state: "connecting", stalled: false };
  const listeners = new Set<() => void>();
  return {
    status: () => status,
    set(next: typeof status) {
      status = next;
      for (const listener of listeners) listener();
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    retry: vi.fn(),
  };
});

vi.mock("../../core/session", () => ({
  sessionState: () => session.state,
  subscribeSession: () => () => {},
  restoreSession: vi.fn(),
  signOut: vi.fn(),
}));
vi.mock("../../core/signedInModules", () => ({ runSignedInModules: () => () => {} }));
vi.mock("../../core/api", () => ({ serviceOrigin: () => "http://127.0.0.1:8787" }));
vi.mock("../../core/realtime", () => ({
  connectionStatus: realtime.status,
  subscribeConnectionStatus: realtime.subscribe,
  retryRealtimeNow: realtime.retry,
}));
vi.mock("../auth", () => {
  const Screen = () => null;
  return {
    SignInScreen: Screen,
    RegisterScreen: Screen,
    ForgotPasswordScreen: Screen,
    NewPasswordScreen: Screen,
    ConfirmEmailScreen: Screen,
  };
});

const { routes } = await import("../routes");
const { SidePanel, SidePanelButton, useSidePanel } = await import("./SidePanel");

// A window whose width the test changes; media queries follow it like the browser's do.
const viewport = {
  width: 1280,
  listeners: new Set<() => void>(),
  resize(width: number) {
    act(() => {
      viewport.width = width;
      for (const listener of viewport.listeners) listener();
    });
  },
};

function matches(query: string): boolean {
  const max = /max-width:\s*(\d+)px/.exec(query);
  const min = /min-width:\s*(\d+)px/.exec(query);
  if (max) return viewport.width <= Number(max[1]);
  if (min) return viewport.width >= Number(min[1]);
  return false;
}

beforeEach(() => {
  viewport.width = 1280;
  viewport.listeners.clear();
  window.matchMedia = ((query: string) => ({
    get matches() {
      return matches(query);
    },
    media: query,
    addEventListener: (_: string, listener: () => void) => viewport.listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => viewport.listeners.delete(listener),
  })) as unknown as typeof window.matchMedia;
});

afterEach(() => {
  cleanup();
  realtime.set({ state: "connecting", stalled: false });
});

function openApp(at = "/friends") {
  const router = createMemoryRouter(routes, { initialEntries: [at] });
  render(<RouterProvider router={router} />);
  return router;
}

const body = () => document.querySelector(".shell-body")!;
const main = () => document.getElementById("main")!;
const drawerButton = () => screen.getByRole("button", { name: "Open channels and rooms" });

describe("drawer", () => {
  beforeEach(() => {
    viewport.width = 600;
  });

  it("opens on the current page's link and closes with Escape onto the drawer button", () => {
    openApp();
    fireEvent.click(drawerButton());
    expect(body().getAttribute("data-drawer-open")).toBe("true");
    expect(main().hasAttribute("inert")).toBe(true);
    expect(document.activeElement).toBe(screen.getByRole("link", { name: "All friends" }));

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(main().hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(drawerButton());
  });

  it("closes onto the drawer button when the scrim is clicked", () => {
    openApp();
    fireEvent.click(drawerButton());
    fireEvent.click(document.querySelector(".shell-scrim")!);
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(document.activeElement).toBe(drawerButton());
  });

  it("closes onto the main region when the user navigates from it", () => {
    const router = openApp("/no/such/place");
    fireEvent.click(drawerButton());
    // No link of the sidebar is current on the not-found page, so the sidebar itself has focus.
    expect(document.activeElement).toBe(screen.getByRole("navigation", { name: "Home" }));
    fireEvent.click(screen.getByRole("link", { name: "All friends" }));
    expect(router.state.location.pathname).toBe("/friends");
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(document.activeElement).toBe(main());
  });

  it("closes when the window becomes wide, and stays closed when it narrows again", () => {
    openApp();
    fireEvent.click(drawerButton());
    viewport.resize(1000);
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(screen.queryByRole("button", { name: "Open channels and rooms" })).toBeNull();
    viewport.resize(600);
    expect(body().getAttribute("data-drawer-open")).toBe("false");
  });
});

describe("connection notice", () => {
  const statusLine = () => screen.getByRole("status");
  const retry = () => screen.queryByRole("button", { name: "Retry now" });

  it.each([
    {
      stalled: "connecting",
      text: "Connecting… What you see may be out of date.",
      after: "Connected.",
    },
    {
      stalled: "reconnecting",
      text: "Reconnecting… What you see may be out of date.",
      after: "Reconnected.",
    },
  ] as const)("while $stalled and stalled, then back", ({ stalled, text, after }) => {
    openApp();
    expect(statusLine().textContent).toBe("");
    expect(retry()).toBeNull();

    act(() => realtime.set({ state: stalled, stalled: true }));
    expect(statusLine().textContent).toBe(text);
    fireEvent.click(retry()!);
    expect(realtime.retry).toHaveBeenCalled();

    act(() => realtime.set({ state: "connected", stalled: false }));
    expect(statusLine().textContent).toBe(after);
    expect(retry()).toBeNull();
  });
});

describe("side panel", () => {
  function View() {
    const panel = useSidePanel();
    return (
      <main>
        <SidePanelButton control={panel} icon="users" label="Members" />
        <SidePanel control={panel} label="Members" closeLabel="Close members">
          <p>Ada</p>
        </SidePanel>
      </main>
    );
  }

  const button = () => screen.getByRole("button", { name: "Members" });
  const panel = () => screen.queryByRole("complementary", { name: "Members" });

  it("keeps the wide and the narrow choice apart", () => {
    render(<View />);
    expect(panel()).not.toBeNull();
    expect(button().getAttribute("aria-pressed")).toBe("true");

    fireEvent.click(button());
    expect(panel()).toBeNull();

    viewport.resize(900);
    expect(panel()).toBeNull();
    fireEvent.click(button());
    expect(panel()?.getAttribute("data-overlay")).toBe("true");
    expect(document.activeElement).toBe(panel());

    viewport.resize(1280);
    expect(panel()).toBeNull();
  });

  it("as an overlay closes with Escape or its close button, back onto the header button", () => {
    viewport.width = 900;
    render(<View />);
    expect(panel()).toBeNull();

    fireEvent.click(button());
    fireEvent.keyDown(panel()!, { key: "Escape" });
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(button());

    fireEvent.click(button());
    fireEvent.click(screen.getByRole("button", { name: "Close members" }));
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(button());
  });
});
