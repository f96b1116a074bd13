import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core/api";
import type { Channel, Member, Room } from "../../core/channels/records";
import type { Friend } from "../../core/friends/records";
import { publishEvent } from "../../core/realtime/eventBus";
import { createStore } from "../../core/stores/store";
import type { SyncedState } from "../../core/stores/syncedStore";
import { fakeRequest, person } from "../../test/fakeRequest";
import { createDirectCalls } from "../calls/directCalls";
import type { DirectCall, JoinCredential } from "../calls/records";
import type { CallCallbacks, CallHandle, JoinOptions } from "../engine/loadCallEngine";
import type { DeviceLists } from "../settings/devices";
import type { VoiceSettings } from "../settings/voiceSettings";
import type { VoiceSessionPorts } from "./ports";
import { createVoiceSession } from "./voiceSession";

// The session runs against the real direct calls store over a fake API; the engine, the other
// stores, settings, devices, push-to-talk and the host are small stand-ins kept here.

const credential: JoinCredential = { url: "wss://media.example", token: "t" };
const directCall = (
  id: string,
  userId: string,
  direction: DirectCall["direction"],
  answeredAt: string | null = null,
): DirectCall => ({
  id,
  user: person(userId),
  direction,
  startedAt: "2026-06-01T13:00:00.000Z",
  ringUntil: "2026-06-01T13:00:30.000Z",
  answeredAt,
});
const started = (call: DirectCall) => ({ ...credential, call });
const apiError = (code: string, status = 409) => new ApiError(status, code, code, null, null);

const noVolumes: ReadonlyMap<string, number> = new Map();
const ready = <T>(value: T): SyncedState<T> => ({ status: "ready", value });

interface Join {
  credential: JoinCredential;
  options: JoinOptions;
  callbacks: CallCallbacks;
  finish(): FakeHandle;
  fail(error: unknown): void;
}

interface FakeHandle extends CallHandle {
  log: string[];
  left: boolean;
}

function fakeHandle(): FakeHandle {
  const log: string[] = [];
  const record =
    (name: string) =>
    (value: unknown): void => {
      log.push(`${name} ${String(value)}`);
    };
  const handle: FakeHandle = {
    log,
    left: false,
    setTalking: record("talking"),
    setDeafened: record("deafened"),
    setBlocked: (ids) => log.push(`blocked ${[...ids].join(",")}`),
    setMicrophone: async (id) => record("microphone")(id),
    setSpeaker: async (id) => record("speaker")(id),
    setEchoCancellation: async (on) => record("echo")(on),
    setNoiseSuppression: async (mode) => record("suppression")(mode),
    setVolumes: (volumeOf) => record("volumes")(volumeOf("ana")),
    setActivationLevel: record("level"),
    micLevel: () => -20,
    sentLevel: () => -30,
    leave: async () => {
      handle.left = true;
    },
  };
  return handle;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

function setUp(options: { calls?: DirectCall[] } = {}) {
  const api = fakeRequest();
  api.answer("GET /api/direct-calls", { calls: options.calls ?? [] });
  const directCalls = createDirectCalls({ request: api.request, now: () => Date.now() });
  const stopCalls = directCalls.start();

  const joins: Join[] = [];
  const channels = createStore<SyncedState<Channel[]>>(ready([{ id: "c1", name: "Studio" }]));
  const rooms = createStore<Record<string, SyncedState<Room[]>>>({
    c1: ready([{ id: "r1", channelId: "c1", kind: "voice", name: "Lounge" }]),
  });
  const members = createStore<Member[]>([{ user: person("bo"), role: "member" }]);
  const friends = createStore<Friend[]>([{ user: person("ana"), since: "2026-01-01T00:00:00Z" }]);
  const blocked = createStore<ReadonlySet<string>>(new Set());
  const stored = createStore<VoiceSettings>({
    inputMode: "push-to-talk",
    pushToTalkKey: "KeyV",
    activationLevel: -50,
    microphone: { id: "mic-1", label: "Desk mic" },
    speaker: null,
    echoCancellation: true,
    noiseSuppression: "basic",
  });
  const lists = createStore<DeviceLists>({ microphones: [], speakers: [] });
  const listeners: Array<{
    binding: string;
    press: (pressed: boolean) => void;
    error: (text: string) => void;
    stopped: boolean;
  }> = [];
  const rings: Array<{ kind: string; seconds: number; stopped: boolean }> = [];
  const attention: Array<{ label: string; stopped: boolean }> = [];
  const quitSteps: Array<() => Promise<void>> = [];
  let typing = false;
  let holds = 0;
  let needs = 0;
  let refreshes = 0;

  const ports: VoiceSessionPorts = {
    directCalls,
    requestRoomCredential: async (channelId, roomId) =>
      (await api.request(
        "POST",
        `/api/channels/${channelId}/rooms/${roomId}/call`,
      )) as JoinCredential,
    people: {
      signedInUser: () => person("me"),
      subscribeChannels: channels.subscribe,
      channelsState: channels.get,
      subscribeChannel: (listener) => {
        const stops = [rooms.subscribe(listener), members.subscribe(listener)];
        return () => stops.forEach((stop) => stop());
      },
      followChannel: () => () => {},
      roomsOf: (channelId) => rooms.get()[channelId] ?? { status: "loading", value: [] },
      membersOf: () => ready(members.get()),
      subscribeFriends: friends.subscribe,
      friends: friends.get,
      subscribeBlocks: blocked.subscribe,
      blockedIds: blocked.get,
    },
    settings: {
      subscribe: stored.subscribe,
      settings: stored.get,
      save: (change) => stored.set({ ...stored.get(), ...change }),
      volumes: () => noVolumes,
      volumeOf: () => 0.5,
    },
    devices: {
      subscribe: lists.subscribe,
      need: () => {
        needs += 1;
        return () => (needs -= 1);
      },
      lists: lists.get,
      refresh: () => (refreshes += 1),
    },
    pushToTalk: {
      listen(binding, press, error) {
        const entry = { binding, press, error, stopped: false };
        listeners.push(entry);
        return () => {
          entry.stopped = true;
          press(false);
        };
      },
      reach: () => "global",
      isTyping: () => typing,
    },
    engine: {
      load: async () => ({
        joinCall: (credential, options, callbacks) =>
          new Promise<CallHandle>((resolve, reject) => {
            joins.push({
              credential,
              options,
              callbacks,
              finish() {
                const handle = fakeHandle();
                resolve(handle);
                return handle;
              },
              fail: reject,
            });
          }),
      }),
    },
    host: {
      startRing(kind, seconds) {
        const ring = { kind, seconds, stopped: false };
        rings.push(ring);
        return () => (ring.stopped = true);
      },
      requestAttention(label) {
        const request = { label, stopped: false };
        attention.push(request);
        return () => (request.stopped = true);
      },
      holdUpdates() {
        holds += 1;
        return () => (holds -= 1);
      },
      onBeforeQuit(step) {
        quitSteps.push(step);
        return () => quitSteps.splice(quitSteps.indexOf(step), 1);
      },
    },
    clock: {
      now: () => Date.now(),
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      frames: {
        request: (callback) => setTimeout(callback, 16) as unknown as number,
        cancel: (handle) => clearTimeout(handle),
      },
    },
  };
  const session = createVoiceSession(ports);
  const stop = session.start();
  ends.push(() => {
    stop();
    stopCalls();
  });

  // Completes the newest join and gives its engine handle.
  async function connect(): Promise<FakeHandle> {
    await settle();
    const join = joins.at(-1);
    if (!join) throw new Error("no join waits");
    const handle = join.finish();
    await settle();
    return handle;
  }

  return {
    api,
    session,
    stop,
    value: () => session.value(),
    joins,
    connect,
    channels,
    rooms,
    blocked,
    stored,
    lists,
    listeners,
    rings,
    attention,
    quitSteps,
    setTyping: (flag: boolean) => (typing = flag),
    holds: () => holds,
    needs: () => needs,
    refreshes: () => refreshes,
  };
}

const ends: Array<() => void> = [];
beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-06-01T12:00:00.000Z") });
});
afterEach(() => {
  for (const end of ends.splice(0)) end();
  vi.useRealTimers();
});

const roomLine = "POST /api/channels/c1/rooms/r1/call";

async function inRoom(world: ReturnType<typeof setUp>) {
  world.api.answer(roomLine, credential);
  world.value().join("c1", "r1");
  return world.connect();
}

describe("attempts and targets", () => {
  it("joins a room: joining, then connected with the stored settings, then idle after leave", async () => {
    const world = setUp();
    world.api.answer(roomLine, credential);
    world.value().join("c1", "r1");
    expect(world.value().status).toBe("joining");
    expect(world.value().room).toEqual({
      channelId: "c1",
      roomId: "r1",
      name: "Lounge",
      place: "Studio",
      path: "/channels/c1/voice/r1",
    });
    const handle = await world.connect();
    expect(world.value().status).toBe("connected");
    const { options } = world.joins[0]!;
    expect(options.capture).toEqual({
      deviceId: { ideal: "mic-1" },
      echoCancellation: true,
      noiseSuppression: true,
      autoGainControl: true,
    });
    expect(options.speaker).toBe("");
    expect(options.activationLevel).toBe(-50);
    expect(handle.log.slice(0, 2)).toEqual(["talking false", "deafened false"]);
    expect(world.value().micLevel?.()).toBe(-20);

    world.value().leave();
    expect(world.value().status).toBe("idle");
    expect(world.value().room).toBeNull();
    expect(handle.left).toBe(true);
  });

  it("does nothing for the room already joined or being joined, or the person already called", async () => {
    const world = setUp();
    world.api.answer(roomLine, credential);
    world.api.answer("POST /api/direct-calls/ana", started(directCall("k1", "ana", "outgoing")));
    world.value().join("c1", "r1");
    world.value().join("c1", "r1");
    await world.connect();
    world.value().join("c1", "r1");
    world.value().call("ana");
    world.value().call("ana");
    await world.connect();
    expect(world.api.lines().filter((line) => line.startsWith("POST"))).toEqual([
      roomLine,
      "POST /api/direct-calls/ana",
    ]);
    expect(world.value().status).toBe("connected");
  });

  it("keeps only the second of two quick calls and ends the first on the service", async () => {
    const world = setUp();
    world.api.hold();
    world.value().call("ana");
    world.value().call("bo");
    await settle();
    expect(world.value().direct?.userId).toBe("bo");
    // The first call is ended before the second is asked for; its credential arrives after that,
    // and it is ended once more, since the service may have created it after the first end.
    expect(world.api.held.map((held) => held.line)).toEqual([
      "POST /api/direct-calls/ana",
      "DELETE /api/direct-calls/ana",
    ]);
    world.api.release(0, started(directCall("k1", "ana", "outgoing")));
    await settle();
    expect(world.api.held.map((held) => held.line)).toEqual([
      "DELETE /api/direct-calls/ana",
      "DELETE /api/direct-calls/ana",
    ]);
    world.api.release(0, null);
    await settle();
    expect(world.api.held.map((held) => held.line)).toEqual([
      "DELETE /api/direct-calls/ana",
      "POST /api/direct-calls/bo",
    ]);
    world.api.release(1, started(directCall("k2", "bo", "outgoing")));
    world.api.release(0, null);
    await world.connect();
    expect(world.joins).toHaveLength(1);
    expect(world.value()).toMatchObject({ status: "connected", direct: { userId: "bo" } });
  });

  it("ends a direct call on the service and never connects when the user left before its credential came", async () => {
    const world = setUp();
    world.api.hold();
    world.value().call("ana");
    await settle();
    world.value().leave();
    expect(world.value().status).toBe("idle");
    world.api.release(0, started(directCall("k1", "ana", "outgoing")));
    await settle();
    expect(world.joins).toHaveLength(0);
    expect(world.api.lines().filter((line) => line.startsWith("DELETE"))).toContain(
      "DELETE /api/direct-calls/ana",
    );
    expect(world.value().status).toBe("idle");
  });

  it("tells a handle that arrives after leave to leave at once", async () => {
    const world = setUp();
    world.api.answer("POST /api/direct-calls/ana", started(directCall("k1", "ana", "outgoing")));
    world.api.answer("DELETE /api/direct-calls/ana", null);
    world.value().call("ana");
    await settle();
    world.value().leave();
    const late = world.joins[0]!.finish();
    await settle();
    expect(late.left).toBe(true);
    expect(world.value().status).toBe("idle");
  });

  it("declines a ringing call before it places a new one", async () => {
    const world = setUp({ calls: [directCall("k9", "cy", "incoming")] });
    await settle();
    world.api.answer("DELETE /api/direct-calls/cy", null);
    world.api.answer("POST /api/direct-calls/ana", started(directCall("k1", "ana", "outgoing")));
    world.value().call("ana");
    await settle();
    const lines = world.api.lines();
    expect(lines.indexOf("DELETE /api/direct-calls/cy")).toBeGreaterThan(-1);
    expect(lines.indexOf("DELETE /api/direct-calls/cy")).toBeLessThan(
      lines.indexOf("POST /api/direct-calls/ana"),
    );
  });

  it("shows what answering leaves, and answering leaves the room", async () => {
    const world = setUp();
    const roomHandle = await inRoom(world);
    world.api.answer(
      "POST /api/direct-calls/cy/answer",
      started(directCall("k9", "cy", "incoming")),
    );
    publishEvent("directCall.created", directCall("k9", "cy", "incoming"));
    expect(world.value().incoming).toMatchObject({
      id: "k9",
      userId: "cy",
      name: "user_cy",
      leaves: "Answering leaves Lounge",
    });
    world.value().answer();
    expect(roomHandle.left).toBe(true);
    expect(world.value()).toMatchObject({
      room: null,
      status: "joining",
      direct: { userId: "cy" },
    });
    await world.connect();
    expect(world.api.lines()).toContain("POST /api/direct-calls/cy/answer");
    expect(world.value()).toMatchObject({
      status: "connected",
      incoming: null,
      direct: { userId: "cy", ringing: false },
    });
  });

  it.each([
    {
      what: "a refused direct call shows its own text with the friend's name",
      start: apiError("busy"),
      join: null,
      notice: "user_ana is in another call. Try again later.",
      ended: false,
    },
    {
      what: "a capture error after the credential ends the call on the service",
      start: started(directCall("k1", "ana", "outgoing")),
      join: Object.assign(new Error("no"), { name: "NotFoundError" }),
      notice: "No microphone was found. Connect one, then join again.",
      ended: true,
    },
  ])("$what", async ({ start, join, notice, ended }) => {
    const world = setUp();
    world.api.answer("POST /api/direct-calls/ana", start);
    world.api.answer("DELETE /api/direct-calls/ana", null);
    world.value().call("ana");
    await settle();
    if (join) world.joins[0]!.fail(join);
    await settle();
    expect(world.value()).toMatchObject({
      status: "idle",
      direct: null,
      notice,
      noticeKind: "failure",
    });
    expect(world.api.lines().includes("DELETE /api/direct-calls/ana")).toBe(ended);
  });

  it("clears the notice when an attempt starts and shows the join failure text for a room", async () => {
    const world = setUp();
    world.api.answer(roomLine, apiError("voice_unavailable", 503));
    world.value().join("c1", "r1");
    await settle();
    expect(world.value().notice).toBe("The voice server cannot be reached. Try again in a moment.");
    world.api.answer(roomLine, credential);
    world.value().join("c1", "r1");
    expect(world.value().notice).toBeNull();
  });
});

describe("what the engine reports", () => {
  it("names the people from the session, the channel's members, else LiveKit, else Someone", async () => {
    const world = setUp();
    world.blocked.set(new Set(["bo"]));
    await inRoom(world);
    const { onPeers, onReconnecting, onSuppressionUnavailable } = world.joins[0]!.callbacks;
    onPeers([
      { id: "me", name: "me-on-livekit", self: true },
      { id: "bo", name: "", self: false },
      { id: "xa", name: "Xan", self: false },
      { id: "yu", name: "", self: false },
    ]);
    expect(
      world.value().people.map(({ id, name, self, blocked }) => [id, name, self, blocked]),
    ).toEqual([
      ["me", "user_me", true, false],
      ["bo", "user_bo", false, true],
      ["xa", "Xan", false, false],
      ["yu", "Someone", false, false],
    ]);
    onReconnecting(true);
    expect(world.value().status).toBe("reconnecting");
    onReconnecting(false);
    expect(world.value().status).toBe("connected");
    onSuppressionUnavailable("standard", "load");
    expect(world.value()).toMatchObject({
      notice: "Standard noise suppression could not start, so Quib uses Basic.",
      noticeKind: "failure",
    });
  });

  // A lost connection is a failure; the other endings are no fault of the call.
  it.each([
    { reason: "left" as const, notice: null, noticeKind: null },
    { reason: "removed" as const, notice: "You were taken out of Lounge.", noticeKind: "ending" },
    {
      reason: "replaced" as const,
      notice: "You joined Lounge on another device.",
      noticeKind: "ending",
    },
    {
      reason: "lost" as const,
      notice: "The connection to Lounge was lost. Join again when you are back online.",
      noticeKind: "failure",
    },
  ])("ends the call when the engine ends it ($reason)", async ({ reason, notice, noticeKind }) => {
    const world = setUp();
    await inRoom(world);
    world.joins[0]!.callbacks.onEnded(reason);
    expect(world.value()).toMatchObject({ status: "idle", room: null, notice, noticeKind });
  });
});

describe("talking", () => {
  // mode, key held, gate open, muted, deafened → what the engine is told last.
  it.each([
    ["push-to-talk", true, false, false, false, true],
    ["push-to-talk", false, true, false, false, false],
    ["push-to-talk", true, false, true, false, false],
    ["push-to-talk", true, false, false, true, false],
    ["voice-activation", false, true, false, false, true],
    ["voice-activation", true, false, false, false, false],
    ["voice-activation", false, true, true, false, false],
    ["voice-activation", false, true, false, true, false],
  ] as const)(
    "%s, pressed %s, voice %s, muted %s, deafened %s → %s",
    async (mode, pressed, voice, muted, deafened, expected) => {
      const world = setUp();
      world.stored.set({ ...world.stored.get(), inputMode: mode });
      const handle = await inRoom(world);
      if (muted) world.value().toggleMute();
      if (deafened) world.value().toggleDeafen();
      world.joins[0]!.callbacks.onVoice(voice);
      if (mode === "push-to-talk") world.listeners.at(-1)!.press(pressed);
      expect(world.listeners.some((listener) => !listener.stopped)).toBe(mode === "push-to-talk");
      const told = handle.log.filter((line) => line.startsWith("talking")).at(-1);
      expect(told).toBe(`talking ${expected}`);
      expect(world.value().talking).toBe(mode === "push-to-talk" ? pressed : voice);
    },
  );

  // Each step sets whether a field has the focus, then presses or lets go; only presses are
  // guarded, so a key let go in the composer still closes the microphone.
  it.each([
    { binding: "KeyV", steps: [[true, true]], talking: false },
    { binding: "KeyV", steps: [[false, true]], talking: true },
    { binding: "MouseBack", steps: [[true, true]], talking: true },
    {
      binding: "KeyV",
      steps: [
        [false, true],
        [true, false],
      ],
      talking: false,
    },
    {
      binding: "MouseBack",
      steps: [
        [false, true],
        [true, false],
      ],
      talking: false,
    },
  ] as const)("$binding, steps (typing, pressed) $steps: talking $talking", async (row) => {
    const world = setUp();
    world.stored.set({ ...world.stored.get(), pushToTalkKey: row.binding });
    const handle = await inRoom(world);
    for (const [typing, pressed] of row.steps) {
      world.setTyping(typing);
      world.listeners.at(-1)!.press(pressed);
    }
    expect(handle.log.filter((line) => line.startsWith("talking")).at(-1)).toBe(
      `talking ${row.talking}`,
    );
    expect(world.value().talking).toBe(row.talking);
  });

  it("keeps mute for the next call, whose first word to the engine is not talking", async () => {
    const world = setUp();
    await inRoom(world);
    world.value().toggleMute();
    world.value().leave();
    expect(world.value().muted).toBe(true);
    const next = await inRoom(world);
    expect(next.log[0]).toBe("talking false");
    world.listeners.at(-1)!.press(true);
    expect(next.log.at(-1)).toBe("talking false");
  });

  it("restores transmission after deafen only while the key is held", async () => {
    const world = setUp();
    const handle = await inRoom(world);
    const key = world.listeners.at(-1)!;
    key.press(true);
    world.value().toggleDeafen();
    expect(handle.log.slice(-2)).toEqual(["talking false", "deafened true"]);
    world.value().toggleDeafen();
    expect(handle.log.slice(-2)).toEqual(["talking true", "deafened false"]);
    key.press(false);
    world.value().toggleDeafen();
    world.value().toggleDeafen();
    expect(handle.log.slice(-2)).toEqual(["talking false", "deafened false"]);
  });

  it("stops listening while the key dialog is open and after the call", async () => {
    const world = setUp();
    expect(world.listeners).toHaveLength(0);
    await inRoom(world);
    world.value().changeKey();
    expect(world.session.dialog()).toBe("key");
    expect(world.listeners.every((listener) => listener.stopped)).toBe(true);
    world.session.pickKey("KeyB");
    expect(world.session.dialog()).toBeNull();
    expect(world.listeners.at(-1)).toMatchObject({ binding: "KeyB", stopped: false });
    world.value().leave();
    expect(world.listeners.every((listener) => listener.stopped)).toBe(true);
  });

  it("shows the listener's error as the notice, in its own words", async () => {
    const world = setUp();
    await inRoom(world);
    world.listeners.at(-1)!.error("Pause cannot be used");
    expect(world.value().notice).toBe("Pause cannot be used");
  });
});

describe("the speaking set", () => {
  it("applies the newest offer once per frame and only when the members changed", async () => {
    const world = setUp();
    await inRoom(world);
    const { speaking } = world.value();
    let heard = 0;
    speaking.subscribe(() => (heard += 1));
    const { onSpeaking } = world.joins[0]!.callbacks;
    onSpeaking(new Set(["bo"]));
    onSpeaking(new Set(["ana"]));
    onSpeaking(new Set(["ana", "bo"]));
    expect(speaking.has("bo")).toBe(false);
    await vi.advanceTimersByTimeAsync(16);
    expect(heard).toBe(1);
    expect([speaking.has("ana"), speaking.has("bo")]).toEqual([true, true]);
    onSpeaking(new Set(["bo", "ana"]));
    await vi.advanceTimersByTimeAsync(16);
    expect(heard).toBe(1);
    world.value().leave();
    await vi.advanceTimersByTimeAsync(16);
    expect([heard, speaking.has("ana")]).toEqual([2, false]);
  });
});

describe("an incoming call", () => {
  it("rings and asks for attention until 50 ms after its deadline", async () => {
    const world = setUp();
    await settle();
    publishEvent("directCall.created", directCall("k9", "cy", "incoming"));
    expect(world.value().incoming).toMatchObject({ id: "k9", leaves: null });
    expect(world.rings).toEqual([{ kind: "incoming", seconds: 30, stopped: false }]);
    expect(world.attention).toEqual([{ label: "user_cy is calling", stopped: false }]);
    expect(world.holds()).toBe(1);
    await vi.advanceTimersByTimeAsync(30_049);
    expect(world.value().incoming).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(world.value().incoming).toBeNull();
    expect([world.rings[0]!.stopped, world.attention[0]!.stopped, world.holds()]).toEqual([
      true,
      true,
      0,
    ]);
  });

  it("rings an outgoing call only once connected, and stops when the callee answers", async () => {
    const world = setUp();
    const call = directCall("k1", "ana", "outgoing");
    world.api.answer("POST /api/direct-calls/ana", started(call));
    world.value().call("ana");
    await settle();
    expect(world.value().direct?.ringing).toBe(true);
    expect(world.rings).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    await world.connect();
    expect(world.rings).toEqual([{ kind: "outgoing", seconds: 20, stopped: false }]);
    publishEvent("directCall.answered", { ...call, answeredAt: "2026-06-01T13:00:12.000Z" });
    expect(world.rings[0]!.stopped).toBe(true);
    expect(world.value().direct?.ringing).toBe(false);
    // The same call seen unanswered again (a stale event) does not ring twice.
    publishEvent("directCall.created", call);
    expect(world.rings).toHaveLength(1);
  });

  it("keeps ringing when decline fails and says so", async () => {
    const world = setUp({ calls: [directCall("k9", "cy", "incoming")] });
    await settle();
    world.api.answer("DELETE /api/direct-calls/cy", apiError("server_error", 500));
    world.value().decline();
    await settle();
    expect(world.value().notice).toBe(
      "Quib could not decline the call. It stops ringing by itself.",
    );
    expect(world.value().incoming?.id).toBe("k9");
  });
});

describe("standing responses", () => {
  // The service ends a direct call: the user's own call resets with its text; a call the user
  // never answered leaves a missed-call notice; anything else says nothing.
  it.each([
    {
      what: "the callee did not answer the user's call",
      call: "ana",
      record: directCall("k1", "ana", "outgoing"),
      ended: { id: "k1", userId: "ana", reason: "unanswered" as const },
      notice: "user_ana did not answer.",
      noticeKind: "ending",
      status: "idle",
    },
    {
      what: "someone else's unanswered call rang out",
      call: "ana",
      record: directCall("k9", "cy", "incoming"),
      ended: { id: "k9", userId: "cy", reason: "cancelled" as const },
      notice: "You missed a call from user_cy.",
      noticeKind: "missed",
      status: "connected",
    },
    {
      what: "someone else's answered call ended",
      call: "ana",
      record: directCall("k9", "cy", "incoming", "2026-06-01T13:00:05.000Z"),
      ended: { id: "k9", userId: "cy", reason: "unanswered" as const },
      notice: null,
      noticeKind: null,
      status: "connected",
    },
    {
      what: "someone else's call was declined elsewhere",
      call: "ana",
      record: directCall("k9", "cy", "incoming"),
      ended: { id: "k9", userId: "cy", reason: "declined" as const },
      notice: null,
      noticeKind: null,
      status: "connected",
    },
  ])("$what", async ({ call, record, ended, notice, noticeKind, status }) => {
    const world = setUp();
    world.api.answer(`POST /api/direct-calls/${call}`, started(directCall("k1", call, "outgoing")));
    world.value().call(call);
    const handle = await world.connect();
    publishEvent("directCall.created", record);
    publishEvent("directCall.ended", ended);
    expect(world.value()).toMatchObject({ notice, noticeKind, status });
    expect(handle.left).toBe(status === "idle");
  });

  it.each([
    {
      what: "the channel is gone",
      change: (world: ReturnType<typeof setUp>) => world.channels.set(ready([])),
      notice: "You left Lounge: you are no longer in its channel.",
    },
    {
      what: "the room is deleted",
      change: (world: ReturnType<typeof setUp>) => world.rooms.set({ c1: ready([]) }),
      notice: "Lounge was deleted.",
    },
  ])("ends the room call when $what", async ({ change, notice }) => {
    const world = setUp();
    const handle = await inRoom(world);
    change(world);
    expect(world.value()).toMatchObject({ status: "idle", notice, noticeKind: "ending" });
    expect(handle.left).toBe(true);
  });

  it("holds updates and follows devices only while there is a call", async () => {
    const world = setUp();
    expect([world.holds(), world.needs()]).toEqual([0, 0]);
    world.api.hold();
    world.value().join("c1", "r1");
    expect([world.holds(), world.needs()]).toEqual([1, 1]);
    world.value().leave();
    expect([world.holds(), world.needs()]).toEqual([0, 0]);
  });

  it("lists the devices again once the call holds the microphone, which names them", async () => {
    const world = setUp();
    world.api.answer(roomLine, credential);
    world.value().join("c1", "r1");
    await settle();
    expect(world.refreshes()).toBe(0);
    await world.connect();
    expect(world.refreshes()).toBe(1);
  });

  it("passes later settings, volumes and blocks on to the engine", async () => {
    const world = setUp();
    const handle = await inRoom(world);
    handle.log.length = 0;
    world.stored.set({ ...world.stored.get(), echoCancellation: false, activationLevel: -30 });
    world.blocked.set(new Set(["bo"]));
    expect(handle.log).toEqual(["level -30", "echo false", "blocked bo"]);
  });

  const desk = { id: "mic-1", label: "Desk mic", groupId: "g1" };
  const headset = { id: "mic-2", label: "Headset", groupId: "g2" };
  const withMicrophones = (...microphones: (typeof desk)[]) => ({ microphones, speakers: [] });

  it("names an unplugged microphone and its stand-in, and switches back when it returns", async () => {
    const world = setUp();
    world.lists.set(withMicrophones(desk, headset));
    const handle = await inRoom(world);
    world.lists.set(withMicrophones(headset));
    await settle();
    expect(world.value().notice).toBe(
      "Desk mic was disconnected. Quib uses Headset until it is back.",
    );
    expect(handle.log.at(-1)).toBe("microphone mic-2");
    world.lists.set(withMicrophones(headset, desk));
    await settle();
    expect(world.value().notice).toBeNull();
    expect(handle.log.at(-1)).toBe("microphone mic-1");
    world.lists.set(withMicrophones());
    expect(world.value().notice).toBe("Desk mic was disconnected. Connect a microphone to talk.");
  });

  it("stores the chosen microphone again when it comes back under a new id", async () => {
    const world = setUp();
    world.lists.set(withMicrophones(desk));
    await inRoom(world);
    world.lists.set(withMicrophones({ ...desk, id: "mic-9" }));
    expect(world.stored.get().microphone).toEqual({ id: "mic-9", label: "Desk mic" });
    expect(world.value().notice).toBeNull();
  });

  it("sets the notice when the engine cannot switch the microphone", async () => {
    const world = setUp();
    const handle = await inRoom(world);
    handle.setMicrophone = () => Promise.reject(new Error("gone"));
    world.stored.set({ ...world.stored.get(), microphone: { id: "mic-2", label: "Headset" } });
    await settle();
    expect(world.value()).toMatchObject({
      status: "connected",
      notice:
        "Quib could not switch to that microphone. Pick it again in Voice settings, or check that it is connected.",
    });
  });

  it("ends a direct call and leaves the media room before quitting", async () => {
    const world = setUp();
    world.api.answer("POST /api/direct-calls/ana", started(directCall("k1", "ana", "outgoing")));
    world.api.answer("DELETE /api/direct-calls/ana", null);
    world.value().call("ana");
    const handle = await world.connect();
    expect(world.quitSteps).toHaveLength(1);
    await world.quitSteps[0]!();
    expect(handle.left).toBe(true);
    expect(world.api.lines()).toContain("DELETE /api/direct-calls/ana");
    expect(world.value().status).toBe("idle");
  });

  it("leaves the call without ending it on the service at sign-out", async () => {
    const world = setUp();
    world.api.answer("POST /api/direct-calls/ana", started(directCall("k1", "ana", "outgoing")));
    world.value().call("ana");
    const handle = await world.connect();
    world.stop();
    await settle();
    expect(handle.left).toBe(true);
    expect(world.api.lines()).not.toContain("DELETE /api/direct-calls/ana");
  });
});
