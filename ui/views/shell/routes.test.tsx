// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionState } from "../../core/session";

// The sign-in state as the gates see it, driven by the test.
const session = vi.hoisted(() => {
  let state: { status: string; why?: string; user?: unknown } = { status: "loading" };
  const listeners = new Set<() => void>();
  return {
    current: () => state,
    set(next: typeof state) {
      state = next;
      for (const listener of listeners) listener();
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    restore: vi.fn(),
  };
});

vi.mock("../../core/session", () => ({
  sessionState: session.current,
  subscribeSession: session.subscribe,
  restoreSession: session.restore,
  signOut: vi.fn(),
}));
vi.mock("../../core/signedInModules", () => ({ runSignedInModules: () => () => {} }));
vi.mock("../../core/api", () => ({ serviceOrigin: () => "http://127.0.0.1:8787" }));
vi.mock("../../core/realtime", () => ({
  connectionStatus: vi.fn().mockReturnValue({ state: "connected", stalled: false }),
  subscribeConnectionStatus: () => () => {},
  retryRealtimeNow: () => {},
}));
// The screens themselves are tested on their own; here each only says which it is and what
// navigation state it got.
vi.mock("../auth", () => {
  const screen = (title: string) =>
    function Screen() {
      const location = useLocation();
      return (
        <main>
          <h1>{title}</h1>
          <output aria-label="navigation state">{JSON.stringify(location.state)}</output>
        </main>
      );
    };
  return {
    SignInScreen: screen("Sign in"),
    RegisterScreen: screen("Create an account"),
    ForgotPasswordScreen: screen("Forgot your password?"),
    NewPasswordScreen: screen("Choose a new password"),
    ConfirmEmailScreen: screen("Confirm your email address"),
  };
});

const { routes } = await import("../routes");

const user = { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false };
const signedIn = { status: "signed-in", user } satisfies SessionState;
const signedOut = (why: string) => ({ status: "signed-out", why });

function open(entry: string | { pathname: string; state: unknown }) {
  const router = createMemoryRouter(routes, { initialEntries: [entry] });
  render(<RouterProvider router={router} />);
  return router;
}

const where = (router: ReturnType<typeof open>) => {
  const { pathname, search, hash, state } = router.state.location;
  return { path: pathname + search + hash, state };
};

beforeEach(() => {
  // jsdom has no media queries; every window here is wide.
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
});

afterEach(() => {
  cleanup();
  session.restore.mockReset();
});

describe("signed out", () => {
  it.each([
    {
      name: "a room path goes to sign-in, remembering it",
      at: "/channels/c1/text/r1?around=5#m5",
      to: "/sign-in",
      state: { from: { pathname: "/channels/c1/text/r1", search: "?around=5", hash: "#m5" } },
    },
    {
      name: "an invite link goes to registration, fragment kept",
      at: "/invite#01JFZ8Q3W6X9Y2A4B5C7D8E9FG",
      to: "/register",
      state: { from: { pathname: "/invite", search: "", hash: "#01JFZ8Q3W6X9Y2A4B5C7D8E9FG" } },
    },
    {
      name: "the document's own name counts as the root",
      at: "/index.html",
      to: "/sign-in",
      state: { from: { pathname: "/", search: "", hash: "" } },
    },
    {
      name: "the root goes to sign-in",
      at: "/",
      to: "/sign-in",
      state: { from: { pathname: "/", search: "", hash: "" } },
    },
  ])("$name", ({ at, to, state }) => {
    session.set(signedOut("none"));
    const router = open(at);
    expect(where(router)).toEqual({ path: to, state });
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it.each(["user", "deleted"])("after %s the sign-in screen has no from", (why) => {
    session.set(signedOut(why));
    const router = open("/channels/c1/text/r1");
    expect(where(router)).toEqual({ path: "/sign-in", state: null });
  });

  it.each([
    { at: "/privacy", heading: "Privacy policy" },
    { at: "/reset-password#token", heading: "Choose a new password" },
    { at: "/confirm-email#token", heading: "Confirm your email address" },
  ])("$at has no guard, also while the state loads", ({ at, heading }) => {
    session.set({ status: "loading" });
    open(at);
    expect(screen.getByRole("heading", { level: 1, name: heading })).toBeTruthy();
  });

  it("keeps from between the signed-out screens", () => {
    session.set(signedOut("none"));
    const from = { pathname: "/invite", search: "", hash: "#CODE" };
    open({ pathname: "/forgot-password", state: { from } });
    expect(screen.getByRole("heading", { name: "Forgot your password?" })).toBeTruthy();
    expect(screen.getByLabelText("navigation state").textContent).toBe(JSON.stringify({ from }));
  });
});

describe("signing in", () => {
  it("goes to from, fragment included", async () => {
    session.set(signedOut("none"));
    const from = { pathname: "/invite", search: "", hash: "#CODE" };
    const router = open({ pathname: "/sign-in", state: { from } });
    await act(async () => session.set(signedIn));
    expect(where(router).path).toBe("/invite#CODE");
  });

  it("without from goes through / to /friends", async () => {
    session.set(signedOut("user"));
    const router = open("/sign-in");
    await act(async () => session.set(signedIn));
    expect(where(router).path).toBe("/friends");
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it("signing out on a signed-in page leads to sign-in without from", async () => {
    session.set(signedIn);
    const router = open("/friends");
    await act(async () => session.set(signedOut("user")));
    expect(where(router)).toEqual({ path: "/sign-in", state: null });
  });
});

describe("signed in", () => {
  it.each(["/", "/index.html"])("%s is replaced by /friends", (at) => {
    session.set(signedIn);
    const router = open(at);
    expect(where(router).path).toBe("/friends");
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it("a path outside the table shows the Home sidebar and the not-found view", () => {
    session.set(signedIn);
    open("/no/such/place");
    expect(screen.getByRole("navigation", { name: "Home" })).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1, name: "Not found" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Nothing here" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Go to your friends" }).getAttribute("href")).toBe(
      "/friends",
    );
  });

  it("a channel that is not in the list says so and shows the not-found view", () => {
    session.set(signedIn);
    open("/channels/elsewhere/text/r1");
    expect(screen.getByRole("navigation", { name: "Channel" })).toBeTruthy();
    expect(screen.getByText("This channel doesn't exist, or you are not a member.")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1, name: "Not found" })).toBeTruthy();
  });

  it("a signed-in user on a signed-out screen is sent on", () => {
    session.set(signedIn);
    const router = open("/register");
    expect(where(router).path).toBe("/friends");
  });
});

describe("focus after a navigation", () => {
  const focused = () =>
    document.activeElement?.id || document.activeElement?.textContent || document.activeElement;

  it("goes to the main region of the view that signing in lands on", async () => {
    session.set(signedOut("none"));
    open("/sign-in");
    await act(async () => session.set(signedIn));
    expect(focused()).toBe("main");
  });

  it.each<[string, string[], string]>([
    ["the privacy page's heading when it opens", ["/privacy"], "Privacy policy"],
    ["the main region when the privacy page is left", ["/privacy", "/friends"], "main"],
    ["the main region of a view opened from another", ["/no/such/place"], "main"],
  ])("goes to %s", async (_, paths, expected) => {
    session.set(signedIn);
    const router = open("/friends");
    for (const path of paths) await act(() => router.navigate(path));
    expect(focused()).toBe(expected);
  });

  it("stays on a control that outlives the navigation, and is left alone on the first page", async () => {
    session.set(signedIn);
    const router = open("/friends");
    expect(document.activeElement).toBe(document.body);
    const settings = screen.getByRole("button", { name: "Settings" });
    settings.focus();
    await act(() => router.navigate("/no/such/place"));
    expect(document.activeElement).toBe(settings);
  });
});

describe("start-up status", () => {
  it("is an empty busy page while loading", () => {
    session.set({ status: "loading" });
    open("/friends");
    const page = screen.getByRole("main");
    expect(page.getAttribute("aria-busy")).toBe("true");
    expect(page.textContent).toBe("");
  });

  it.each(["/friends", "/sign-in"])(
    "offers Try again at %s when the service was out of reach",
    (at) => {
      session.set({ status: "unreachable" });
      open(at);
      expect(screen.getByRole("heading", { name: "Quib is out of reach" })).toBeTruthy();
      expect(screen.getByRole("alert").textContent).toBe(
        "The connection to Quib failed, so it is not known whether you are signed in. Check your connection and try again.",
      );
      const retry = screen.getByRole("button", { name: "Try again" });
      expect(document.activeElement).toBe(retry);
      retry.click();
      expect(session.restore).toHaveBeenCalledTimes(1);
    },
  );
});
