import { describe, expect, it } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../test/fakeRequest";
import { createPresence } from "./presence";
import { publishEvent } from "./realtime/eventBus";

const joined = (userId: string) => ({
  channel: { id: "c1", name: "One" },
  member: { user: person(userId), role: "member" as const },
});

const stops = stopsAfterEach();

async function started() {
  const api = fakeRequest();
  api.answer("GET /api/presence", { online: ["ana"] });
  const presence = createPresence({ request: api.request, signedInUserId: () => "me" });
  stops.push(presence.start());
  await flush();
  return { api, presence };
}

describe("presence", () => {
  it("loads the set and applies events, keeping the set when nothing changed", async () => {
    const { presence } = await started();
    expect(presence.isOnline("ana")).toBe(true);
    const before = presence.onlineIds();
    publishEvent("presence.updated", { userId: "ana", online: true });
    expect(presence.onlineIds()).toBe(before);
    publishEvent("presence.updated", { userId: "bo", online: true });
    publishEvent("presence.updated", { userId: "ana", online: false });
    expect([...presence.onlineIds()]).toEqual(["bo"]);
  });

  it("asks for one new member, and drops the answer when a newer event came meanwhile", async () => {
    const { api, presence } = await started();
    api.hold();
    publishEvent("member.added", joined("bo"));
    publishEvent("member.added", joined("cy"));
    expect(api.held.map((request) => request.line)).toEqual([
      "GET /api/presence?user=bo",
      "GET /api/presence?user=cy",
    ]);
    publishEvent("presence.updated", { userId: "bo", online: false });
    api.release(0, { online: ["bo"] }); // older than the event: dropped
    api.release(0, { online: ["cy"] });
    await flush();
    expect(presence.isOnline("bo")).toBe(false);
    expect(presence.isOnline("cy")).toBe(true);
  });

  it("fetches the whole set again when the user joins a channel, and ignores answers after stop", async () => {
    const { api, presence } = await started();
    api.hold();
    publishEvent("member.added", joined("me"));
    publishEvent("friend.added", { user: person("dee"), since: "2026-01-01T00:00:00.000Z" });
    expect(api.held.map((request) => request.line)).toEqual([
      "GET /api/presence",
      "GET /api/presence?user=dee",
    ]);
    stops.shift()!();
    api.release(1, { online: ["dee"] });
    api.release(0, { online: ["dee"] });
    await flush();
    expect(presence.snapshot()).toEqual({ status: "loading", value: new Set() });
  });
});
