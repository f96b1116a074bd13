// What the two gates do for a sign-in state. Kept apart from React so the rules read as a table.

export type GateSession =
  | { status: "loading" }
  | { status: "unreachable" }
  | { status: "signed-in" }
  | { status: "signed-out"; why: "none" | "ended" | "deleted" | "user" };

// The place a signed-out user was sent away from: path, query and fragment.
export type From = { pathname: string; search: string; hash: string };

// Navigation state that the signed-out screens pass on unchanged between each other.
export type SignedOutNavigation = { from: From };

export type GateDecision =
  | { show: "status" }
  | { show: "content" }
  | { show: "redirect"; to: From; state?: SignedOutNavigation };

const home: From = { pathname: "/", search: "", hash: "" };

// History state can hold anything a page wrote there; only a plain in-app location counts.
export function readFrom(state: unknown): From | undefined {
  if (typeof state !== "object" || state === null || !("from" in state)) return undefined;
  const from: unknown = state.from;
  if (typeof from !== "object" || from === null) return undefined;
  const { pathname, search, hash } = from as Record<string, unknown>;
  if (typeof pathname !== "string" || !pathname.startsWith("/") || pathname.startsWith("//"))
    return undefined;
  return {
    pathname,
    search: typeof search === "string" ? search : "",
    hash: typeof hash === "string" ? hash : "",
  };
}

export function locationText(location: From): string {
  return location.pathname + location.search + location.hash;
}

// Around sign-in, registration and forgot password.
export function signedOutGate(session: GateSession, navigationState: unknown): GateDecision {
  switch (session.status) {
    case "signed-out":
      return { show: "content" };
    case "signed-in":
      return { show: "redirect", to: readFrom(navigationState) ?? home };
    default:
      return { show: "status" };
  }
}

// Around every signed-in route.
export function signedInGate(session: GateSession, location: From): GateDecision {
  switch (session.status) {
    case "signed-in":
      return { show: "content" };
    case "signed-out": {
      if (session.why === "user" || session.why === "deleted") {
        return { show: "redirect", to: { pathname: "/sign-in", search: "", hash: "" } };
      }
      const from = { pathname: location.pathname, search: location.search, hash: location.hash };
      const screen = location.pathname === "/invite" ? "/register" : "/sign-in";
      return { show: "redirect", to: { pathname: screen, search: "", hash: "" }, state: { from } };
    }
    default:
      return { show: "status" };
  }
}
