// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionState, SignedOutReason } from "../../core/session";
import { fakeService, validToken } from "../../test/fakeService";
import { fixMediaQueries } from "../../test/mediaQueries";
import { reachSession } from "../../test/session";
import { openApp } from "../../test/app";

// The real session and screens against a fake service. The realtime connection of a signed-in
// user waits for a ticket that never comes.
const service = fakeService({ email: true });
service.always("POST /api/realtime/tickets", new Promise<never>(() => {}));
const reach = (state: SessionState) => reachSession(service, state);
const sessionRequests = () =>
  service.requests.filter((request) => request.line === "GET /api/session").length;

const user = { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false };
const signedIn = { status: "signed-in", user } satisfies SessionState;
const signedOut = (why: SignedOutReason) => ({ status: "signed-out", why }) satisfies SessionState;

const where = (router: ReturnType<typeof openApp>) => {
  const { pathname, search, hash, state } = router.state.location;
  return { path: pathname + search + hash, state };
};

beforeEach(() => {
  vi.stubGlobal("fetch", service.fetch);
  // Every window here is wide.
  fixMediaQueries(() => false);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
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
  ])("$name", async ({ at, to, state }) => {
    await reach(signedOut("none"));
    const router = openApp(at);
    expect(where(router)).toEqual({ path: to, state });
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it.each(["user", "deleted"] as const)("after %s the sign-in screen has no from", async (why) => {
    await reach(signedOut(why));
    const router = openApp("/channels/c1/text/r1");
    expect(where(router)).toEqual({ path: "/sign-in", state: null });
  });

  it.each([
    { at: "/privacy", heading: "Privacy policy" },
    { at: `/reset-password#${validToken}`, heading: "Choose a new password" },
    { at: `/confirm-email#${validToken}`, heading: "Confirm your email address" },
  ])("$at has no guard, also while the state loads", async ({ at, heading }) => {
    await reach({ status: "loading" });
    openApp(at);
    expect(screen.getByRole("heading", { level: 1, name: heading })).toBeTruthy();
  });

  it("keeps from between the signed-out screens", async () => {
    await reach(signedOut("none"));
    const from = { pathname: "/invite", search: "", hash: "#CODE" };
    const router = openApp({ pathname: "/forgot-password", state: { from } });
    expect(screen.getByRole("heading", { name: "Forgot your password?" })).toBeTruthy();
    // What the screen reads as its navigation state, and hands on along its way back.
    expect(router.state.location.state).toEqual({ from });
    fireEvent.click(screen.getByRole("link", { name: "Sign in" }));
    expect(where(router)).toEqual({ path: "/sign-in", state: { from } });
  });
});

describe("signing in", () => {
  it("goes to from, fragment included", async () => {
    await reach(signedOut("none"));
    const from = { pathname: "/invite", search: "", hash: "#CODE" };
    const router = openApp({ pathname: "/sign-in", state: { from } });
    await act(() => reach(signedIn));
    expect(where(router).path).toBe("/invite#CODE");
  });

  it("without from goes through / to /friends", async () => {
    await reach(signedOut("user"));
    const router = openApp("/sign-in");
    await act(() => reach(signedIn));
    expect(where(router).path).toBe("/friends");
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it("signing out on a signed-in page leads to sign-in without from", async () => {
    await reach(signedIn);
    const router = openApp("/friends");
    await act(() => reach(signedOut("user")));
    expect(where(router)).toEqual({ path: "/sign-in", state: null });
  });
});

describe("signed in", () => {
  it.each(["/", "/index.html"])("%s is replaced by /friends", async (at) => {
    await reach(signedIn);
    const router = openApp(at);
    expect(where(router).path).toBe("/friends");
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it("a path outside the table shows the Home sidebar and the not-found view", async () => {
    await reach(signedIn);
    openApp("/no/such/place");
    expect(screen.getByRole("navigation", { name: "Home" })).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1, name: "Not found" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Nothing here" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Go to your friends" }).getAttribute("href")).toBe(
      "/friends",
    );
  });

  it("a channel that is not in the list says so and shows the not-found view", async () => {
    service.answer("GET /api/channels", { status: 200, body: { channels: [] } });
    await reach(signedIn);
    openApp("/channels/elsewhere/text/r1");
    expect(screen.getByRole("navigation", { name: "Channel" })).toBeTruthy();
    expect(
      await screen.findByText("This channel doesn't exist, or you are not a member."),
    ).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1, name: "Not found" })).toBeTruthy();
  });

  it("a signed-in user on a signed-out screen is sent on", async () => {
    await reach(signedIn);
    const router = openApp("/register");
    expect(where(router).path).toBe("/friends");
  });
});

describe("focus after a navigation", () => {
  const focused = () =>
    document.activeElement?.id || document.activeElement?.textContent || document.activeElement;

  it("goes to the main region of the view that signing in lands on", async () => {
    await reach(signedOut("none"));
    openApp("/sign-in");
    await act(() => reach(signedIn));
    expect(focused()).toBe("main");
  });

  it.each<[string, string[], string]>([
    ["the privacy page's heading when it opens", ["/privacy"], "Privacy policy"],
    ["the main region when the privacy page is left", ["/privacy", "/friends"], "main"],
    ["the main region of a view opened from another", ["/no/such/place"], "main"],
  ])("goes to %s", async (_, paths, expected) => {
    await reach(signedIn);
    const router = openApp("/friends");
    for (const path of paths) await act(() => router.navigate(path));
    expect(focused()).toBe(expected);
  });

  it("stays on a control that outlives the navigation, and is left alone on the first page", async () => {
    await reach(signedIn);
    const router = openApp("/friends");
    expect(document.activeElement).toBe(document.body);
    const settings = screen.getByRole("button", { name: "Settings" });
    settings.focus();
    await act(() => router.navigate("/no/such/place"));
    expect(document.activeElement).toBe(settings);
  });
});

describe("start-up status", () => {
  it("is an empty busy page while loading", async () => {
    await reach({ status: "loading" });
    openApp("/friends");
    const page = screen.getByRole("main");
    expect(page.getAttribute("aria-busy")).toBe("true");
    expect(page.textContent).toBe("");
  });

  it.each(["/friends", "/sign-in"])(
    "offers Try again at %s when the service was out of reach",
    async (at) => {
      await reach({ status: "unreachable" });
      openApp(at);
      expect(screen.getByRole("heading", { name: "Quib is out of reach" })).toBeTruthy();
      expect(screen.getByRole("alert").textContent).toBe(
        "The connection to Quib failed, so it is not known whether you are signed in. Check your connection and try again.",
      );
      const retry = screen.getByRole("button", { name: "Try again" });
      expect(document.activeElement).toBe(retry);
      const before = sessionRequests();
      service.answer("GET /api/session", new Promise<never>(() => {}));
      await act(async () => retry.click());
      expect(sessionRequests()).toBe(before + 1);
    },
  );
});
