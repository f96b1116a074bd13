import { describe, expect, it, vi } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../../test/fakeRequest";
import { ApiError } from "../../core/api";
import { publishEvent, publishResync } from "../../core/realtime/eventBus";
import { createDirectCalls, ringDeadline } from "./directCalls";
import type { DirectCall } from "./records";

const stops = stopsAfterEach();

// Rings for 30 s on the service's clock, which runs an hour ahead of the client's.
const ringing = (
  id: string,
  userId: string,
  direction: DirectCall["direction"] = "incoming",
): DirectCall => ({
  id,
  user: person(userId),
  direction,
  startedAt: "2026-06-01T13:00:00.000Z",
  ringUntil: "2026-06-01T13:00:30.000Z",
  answeredAt: null,
});
const answered = (call: DirectCall, at = "2026-06-01T13:00:05.000Z"): DirectCall => ({
  ...call,
  answeredAt: at,
});

async function started(calls: DirectCall[] = [ringing("k1", "ana")]) {
  const api = fakeRequest();
  api.answer("GET /api/direct-calls", { calls });
  let clock = 1_000_000;
  const store = createDirectCalls({ request: api.request, now: () => clock });
  let notified = 0;
  store.subscribe(() => (notified += 1));
  stops.push(store.start());
  await flush();
  return {
    api,
    store,
    notified: () => notified,
    advance: (ms: number) => (clock += ms),
    clock: () => clock,
  };
}

const ids = (store: ReturnType<typeof createDirectCalls>) =>
  store.directCalls().map((call) => `${call.id}:${call.user.id}`);

describe("direct calls: events", () => {
  it.each<[string, Array<["directCall.created" | "directCall.answered", DirectCall]>, string[]]>([
    [
      "a new call after the loaded ones",
      [["directCall.created", ringing("k2", "bo", "outgoing")]],
      ["k1:ana", "k2:bo"],
    ],
    [
      "a new call with the same person in place of the old one",
      [
        ["directCall.created", ringing("k3", "ana")],
        ["directCall.created", ringing("k2", "bo")],
      ],
      ["k3:ana", "k2:bo"],
    ],
    [
      "an answer that moves the call to the end",
      [
        ["directCall.created", ringing("k2", "bo")],
        ["directCall.answered", answered(ringing("k1", "ana"))],
      ],
      ["k2:bo", "k1:ana"],
    ],
  ])("upserts %s", async (_, events, expected) => {
    const { store } = await started();
    for (const [type, data] of events) publishEvent(type, data);
    expect(ids(store)).toEqual(expected);
  });

  it("keeps the same list when an event repeats what it holds", async () => {
    const { store, notified } = await started([answered(ringing("k1", "ana"))]);
    const before = store.directCalls();
    publishEvent("directCall.answered", answered(ringing("k1", "ana")));
    publishEvent("directCall.created", answered(ringing("k1", "ana")));
    publishEvent("directCall.ended", { id: "k9", userId: "cy", reason: "ended" });
    expect(store.directCalls()).toBe(before);
    expect(notified()).toBe(1);
  });

  it("tells the ended listeners with the record held, or none for a call never seen", async () => {
    const { store } = await started();
    const heard: Array<[string, string | null]> = [];
    const unsubscribe = store.onDirectCallEnded((notice, call) =>
      heard.push([notice.reason, call?.id ?? null]),
    );
    publishEvent("directCall.ended", { id: "k1", userId: "ana", reason: "declined" });
    publishEvent("directCall.ended", { id: "k7", userId: "bo", reason: "unanswered" });
    unsubscribe();
    publishEvent("directCall.ended", { id: "k8", userId: "bo", reason: "ended" });
    expect(heard).toEqual([
      ["declined", "k1"],
      ["unanswered", null],
    ]);
    expect(store.directCalls()).toEqual([]);
  });

  it("keeps an end that comes during a reload over the older answer", async () => {
    const { api, store } = await started();
    api.hold();
    publishResync();
    publishEvent("directCall.ended", { id: "k1", userId: "ana", reason: "cancelled" });
    api.release(0, { calls: [ringing("k1", "ana")] });
    await flush();
    expect(store.directCalls()).toEqual([]);
  });
});

describe("direct calls: ringing", () => {
  it.each([
    ["30 s of ringing", "2026-06-01T13:00:30.000Z", 30_000],
    ["a ring end at its start", "2026-06-01T13:00:00.000Z", 0],
    ["a ring end before its start", "2026-06-01T12:59:00.000Z", 0],
  ])("measures %s from the local first sight", (_, ringUntil, length) => {
    expect(ringDeadline({ ...ringing("k1", "ana"), ringUntil }, 5_000)).toBe(5_000 + length);
  });

  it("rings an unanswered incoming call for its full length from when it was first seen", async () => {
    const { store, advance, clock } = await started([ringing("k0", "bo", "outgoing")]);
    advance(60_000);
    // Seen a minute after the loaded call, long after its service-side start.
    publishEvent("directCall.created", ringing("k1", "ana"));
    const seenAt = clock();
    const calls = store.directCalls();
    expect(store.ringDeadline(calls[1]!)).toBe(seenAt + 30_000);
    expect(store.ringingIncomingCall(calls, seenAt + 29_999)?.id).toBe("k1");
    expect(store.ringingIncomingCall(calls, seenAt + 30_000)).toBeNull();
    publishEvent("directCall.answered", answered(ringing("k1", "ana")));
    expect(store.ringingIncomingCall(store.directCalls(), seenAt)).toBeNull();
  });

  it("forgets when a call was first seen once it ended or the store stopped", async () => {
    const { store, advance, clock } = await started([]);
    publishEvent("directCall.created", ringing("k1", "ana"));
    advance(10_000);
    publishEvent("directCall.ended", { id: "k1", userId: "ana", reason: "cancelled" });
    publishEvent("directCall.created", ringing("k1", "ana"));
    expect(store.ringDeadline(store.directCalls()[0]!)).toBe(clock() + 30_000);
    stops.pop()!();
    advance(10_000);
    expect(store.ringDeadline(ringing("k1", "ana"))).toBe(clock() + 30_000);
  });
});

describe("direct calls: operations", () => {
  const credential = (call: DirectCall) => ({ url: "wss://media.example", token: "t", call });

  it("starts and answers through the service and holds the answered call at once", async () => {
    const { api, store } = await started();
    api.answer("POST /api/direct-calls/bo", credential(ringing("k2", "bo", "outgoing")));
    expect((await store.startDirectCall("bo")).token).toBe("t");
    api.answer("POST /api/direct-calls/ana/answer", credential(answered(ringing("k1", "ana"))));
    await store.answerDirectCall("ana");
    expect(store.directCalls().map((call) => [call.id, call.answeredAt !== null])).toEqual([
      ["k2", false],
      ["k1", true],
    ]);
  });

  it.each([
    ["a refusal", new ApiError(409, "busy", "Busy.", null, {})],
    ["an answer without a call", { url: "wss://media.example", token: "t" }],
  ])("passes on %s and changes nothing", async (_, answer) => {
    const { api, store } = await started();
    api.answer("POST /api/direct-calls/bo", answer);
    const before = store.directCalls();
    await expect(store.startDirectCall("bo")).rejects.toBeInstanceOf(Error);
    expect(store.directCalls()).toBe(before);
  });

  it("ends a call the service no longer knows, and keeps it when the end fails otherwise", async () => {
    const { api, store } = await started([ringing("k1", "ana"), ringing("k2", "bo")]);
    api.answer("DELETE /api/direct-calls/bo", new ApiError(503, "unavailable", "No.", null, {}));
    await expect(store.endDirectCall("bo")).rejects.toMatchObject({ code: "unavailable" });
    api.answer("DELETE /api/direct-calls/ana", new ApiError(404, "not_found", "No.", null, {}));
    await store.endDirectCall("ana");
    expect(ids(store)).toEqual(["k2:bo"]);
    expect(store.directCallWith("bo")?.id).toBe("k2");
    expect(store.directCallWith("ana")).toBeNull();
  });

  it("stops back to an empty loading list", async () => {
    const { store } = await started();
    const listener = vi.fn();
    store.subscribe(listener);
    stops.pop()!();
    expect(store.directCallsState()).toEqual({ status: "loading", value: [] });
    expect(listener).toHaveBeenCalled();
    publishEvent("directCall.created", ringing("k5", "cy"));
    expect(store.directCalls()).toEqual([]);
  });
});
