import { describe, expect, it } from "vitest";
import {
  readFrom,
  signedInGate,
  signedOutGate,
  type From,
  type GateSession,
} from "./gateDecisions";

const at = (pathname: string, search = "", hash = ""): From => ({ pathname, search, hash });
const signedOut = (why: "none" | "ended" | "deleted" | "user"): GateSession => ({
  status: "signed-out",
  why,
});

describe("signed-in gate", () => {
  const room = at("/channels/c1/text/r1", "?q=1", "#m5");
  const invite = at("/invite", "", "#01HZZZZZZZZZZZZZZZZZZZZZZZ");

  it.each([
    {
      session: { status: "signed-in" } as GateSession,
      location: room,
      decision: { show: "content" },
    },
    { session: { status: "loading" } as GateSession, location: room, decision: { show: "status" } },
    {
      session: { status: "unreachable" } as GateSession,
      location: room,
      decision: { show: "status" },
    },
    // Signing out or deleting the account forgets where the user was.
    {
      session: signedOut("user"),
      location: room,
      decision: { show: "redirect", to: at("/sign-in") },
    },
    {
      session: signedOut("deleted"),
      location: invite,
      decision: { show: "redirect", to: at("/sign-in") },
    },
    {
      session: signedOut("none"),
      location: room,
      decision: { show: "redirect", to: at("/sign-in"), state: { from: room } },
    },
    {
      session: signedOut("ended"),
      location: room,
      decision: { show: "redirect", to: at("/sign-in"), state: { from: room } },
    },
    // An invite link goes to registration, with the code in the fragment kept.
    {
      session: signedOut("none"),
      location: invite,
      decision: { show: "redirect", to: at("/register"), state: { from: invite } },
    },
  ])("$session.status $session.why at $location.pathname", ({ session, location, decision }) => {
    expect(signedInGate(session, location)).toEqual(decision);
  });
});

describe("signed-out gate", () => {
  const from = at("/invite", "", "#CODE");

  it.each([
    { session: signedOut("none"), state: { from }, decision: { show: "content" } },
    { session: { status: "loading" } as GateSession, state: null, decision: { show: "status" } },
    {
      session: { status: "unreachable" } as GateSession,
      state: { from },
      decision: { show: "status" },
    },
    {
      session: { status: "signed-in" } as GateSession,
      state: { from },
      decision: { show: "redirect", to: from },
    },
    {
      session: { status: "signed-in" } as GateSession,
      state: null,
      decision: { show: "redirect", to: at("/") },
    },
  ])("$session.status with state $state", ({ session, state, decision }) => {
    expect(signedOutGate(session, state)).toEqual(decision);
  });
});

describe("reading from out of history state", () => {
  it.each([
    {
      state: { from: { pathname: "/friends", search: "?a", hash: "#b" } },
      from: at("/friends", "?a", "#b"),
    },
    { state: { from: { pathname: "/friends" } }, from: at("/friends") },
    { state: undefined, from: undefined },
    { state: "from", from: undefined },
    { state: { from: "/friends" }, from: undefined },
    { state: { from: { pathname: "friends" } }, from: undefined },
    // Another site must not be reachable through a crafted state.
    { state: { from: { pathname: "//elsewhere.example/x" } }, from: undefined },
  ])("$state", ({ state, from }) => {
    expect(readFrom(state)).toEqual(from);
  });
});
