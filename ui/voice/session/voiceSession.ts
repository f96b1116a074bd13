// The voice session: the one place that knows which call the user is in. It runs every attempt to
// enter a call, holds the call engine while the call lasts, passes settings, devices, the
// push-to-talk key, mute and deafen on to it, rings for direct calls, and owns every voice notice.
// A plain controller with subscribe and a snapshot, so that it runs without React.
import { avatarSource, displayName } from "../../core/profile";
import { createListeners } from "../../core/stores/store";
import type { User } from "../../core/user";
import type { DirectCall, JoinCredential } from "../calls/records";
import type { CallCallbacks, CallHandle, JoinOptions, Peer } from "../engine/loadCallEngine";
import type { PushToTalkReach } from "../../core/host";
import { captureConstraints, unavailableText } from "../noiseSuppression";
import {
  directEndedText,
  directFailureText,
  joinFailureText,
  mediaEndedText,
} from "../notices/texts";
import { isMouseButton } from "../pushToTalk/listener";
import {
  lostDevice,
  lostDeviceText,
  matchDevice,
  resolveDeviceId,
  type DeviceLists,
} from "../settings/devices";
import type { InputMode, VoiceSettings } from "../settings/voiceSettings";
import type { VoiceSessionPorts } from "./ports";
import { createSpeakingSet, type SpeakingSet } from "./speakingSet";
import { talks } from "./talking";

export type CallTarget =
  | { kind: "room"; channelId: string; roomId: string }
  | { kind: "direct"; userId: string; answering: boolean };

export type VoiceStatus = "idle" | "joining" | "connected" | "reconnecting";
// An ending that is no failure, a call the user missed, or something that went wrong.
export type NoticeKind = "ending" | "missed" | "failure";
// The device a notice is about, so that finding it again takes the notice away.
type NoticeDevice = "microphone" | "speaker";
export type VoiceDialog = "key" | "settings";

export interface RoomInCall {
  channelId: string;
  roomId: string;
  name: string;
  place: string;
  path: string;
}

export interface DirectInCall {
  userId: string;
  name: string;
  avatar: string | null;
  path: string;
  ringing: boolean;
}

export interface IncomingCall {
  id: string;
  userId: string;
  name: string;
  avatar: string | null;
  leaves: string | null;
}

export interface PersonInCall {
  id: string;
  name: string;
  avatar: string | null;
  self: boolean;
  blocked: boolean;
}

export interface VoiceSessionValue {
  room: RoomInCall | null;
  direct: DirectInCall | null;
  incoming: IncomingCall | null;
  status: VoiceStatus;
  people: readonly PersonInCall[];
  speaking: SpeakingSet;
  inputMode: InputMode;
  binding: string;
  activationLevel: number;
  reach: PushToTalkReach;
  talking: boolean;
  muted: boolean;
  deafened: boolean;
  notice: string | null;
  noticeKind: NoticeKind | null;
  micLevel: (() => number) | null;
  sentLevel: (() => number) | null;
  join(channelId: string, roomId: string): void;
  call(userId: string): void;
  answer(): void;
  decline(): void;
  leave(): void;
  toggleMute(): void;
  toggleDeafen(): void;
  changeKey(): void;
  openSettings(): void;
  dismissNotice(): void;
}

export interface VoiceSession {
  subscribe(listener: () => void): () => void;
  value(): VoiceSessionValue;
  dialog(): VoiceDialog | null;
  // The push-to-talk key dialog's answers.
  pickKey(binding: string): void;
  closeDialog(): void;
  // The voice settings dialog says whether it waits for a new push-to-talk key.
  setCapturingKey(capturing: boolean): void;
  // Starts the standing responses; gives back the end of the session (sign-out or another user):
  // the engine leaves, and no end request goes to the service.
  start(): () => void;
}

// How long after its ring deadline an incoming call leaves the screen without word from the service.
export const RING_OUT_GRACE_MS = 50;

const noticeTexts = {
  declineFailed: "Quib could not decline the call. It stops ringing by itself.",
  missed: (name: string) => `You missed a call from ${name}.`,
  channelGone: (room: string) => `You left ${room}: you are no longer in its channel.`,
  roomGone: (room: string) => `${room} was deleted.`,
  microphone:
    "Quib could not switch to that microphone. Pick it again in Voice settings, or check that it is connected.",
  speaker:
    "Quib could not play on that speaker. Pick it again in Voice settings, or check that it is connected.",
  echo: "Quib could not change echo cancellation. The microphone keeps its earlier setting until you join again.",
  suppression:
    "Quib could not change noise suppression. The microphone keeps its earlier setting until you join again.",
};

const ignore = () => {};

// Plain data compared by content; functions and other objects by identity.
function same(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b))
    return a.length === b.length && a.every((item, index) => same(item, b[index]));
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  if (
    Object.getPrototypeOf(a) !== Object.prototype ||
    Object.getPrototypeOf(b) !== Object.prototype
  )
    return false;
  const keys = Object.keys(a);
  const other = b as Record<string, unknown>;
  return (
    keys.length === Object.keys(b).length &&
    keys.every((key) => same((a as Record<string, unknown>)[key], other[key]))
  );
}

export function createVoiceSession(ports: VoiceSessionPorts): VoiceSession {
  const { directCalls, people, settings, devices, pushToTalk, host, clock } = ports;
  const listeners = createListeners();
  const speaking = createSpeakingSet(clock.frames);

  // Private state. The variables are also the synchronous mirror: every step reads them fresh.
  let target: CallTarget | null = null;
  let engine: CallHandle | null = null;
  let levels: { micLevel: () => number; sentLevel: () => number } | null = null;
  let reconnecting = false;
  let peers: readonly Peer[] = [];
  let notice: { text: string; kind: NoticeKind; device: NoticeDevice | null } | null = null;
  let dialog: VoiceDialog | null = null;
  let capturingKey = false;
  const talk = {
    mode: settings.settings().inputMode,
    pressed: false,
    voice: false,
    muted: false,
    deafened: false,
  };
  const shown = { pressed: false, voice: false, muted: false, deafened: false };
  let attempts = 0;
  let lastRoomName = "the voice room";
  let lastPeerName = "your friend";

  const talking = () => talks(talk);
  const tellTalking = () => engine?.setTalking(talking());

  const setNotice = (
    text: string,
    kind: NoticeKind = "failure",
    device: NoticeDevice | null = null,
  ) => {
    notice = { text, kind, device };
    update();
  };

  // Every end of a call on this side goes through here. Gives the dropped engine's leave.
  function reset(text?: string | null, kind: NoticeKind = "failure"): Promise<void> {
    const leaving = clear(text, kind);
    update();
    return leaving;
  }

  // Reset without publishing, for an attempt that sets its own target right after.
  function clear(text?: string | null, kind: NoticeKind = "failure"): Promise<void> {
    attempts += 1;
    const dropped = engine;
    engine = null;
    levels = null;
    target = null;
    peers = [];
    talk.voice = false;
    shown.voice = false;
    reconnecting = false;
    speaking.clear();
    if (text) notice = { text, kind, device: null };
    return dropped ? dropped.leave().catch(ignore) : Promise.resolve();
  }

  const endDirect = (userId: string) => directCalls.endDirectCall(userId).catch(ignore);

  // Resolved device ids: outside a call no list is followed, so they are the stored choices' ids.
  const resolvedMicrophone = (lists: DeviceLists, stored: VoiceSettings) =>
    resolveDeviceId(stored.microphone, lists.microphones);
  const resolvedSpeaker = (lists: DeviceLists, stored: VoiceSettings) =>
    stored.speaker ? (resolveDeviceId(stored.speaker, lists.speakers) ?? "") : "";

  const friendUser = (userId: string): User | null =>
    people.friends().find((friend) => friend.user.id === userId)?.user ?? null;

  const callWith = (userId: string): DirectCall | null =>
    directCalls.directCalls().find((call) => call.user.id === userId) ?? null;

  const directUser = (userId: string): User | null =>
    friendUser(userId) ?? callWith(userId)?.user ?? null;

  // The incoming call that rings, apart from any call with the person the user is in a call with.
  const chosenIncoming = (): DirectCall | null => {
    const except = target?.kind === "direct" ? target.userId : null;
    const calls = directCalls.directCalls().filter((call) => call.user.id !== except);
    return directCalls.ringingIncomingCall(calls, clock.now());
  };

  // Abandon step: a direct call the service holds, that the user will not be in, is ended there.
  const abandon = (abandoned: CallTarget, credentialArrived: boolean) => {
    if (abandoned.kind !== "direct" || !credentialArrived) return;
    const now = target;
    if (now?.kind === "direct" && now !== abandoned && now.userId === abandoned.userId) return;
    void endDirect(abandoned.userId);
  };

  const callbacks = (current: () => boolean, attempted: CallTarget): CallCallbacks => {
    const guarded =
      <A extends unknown[]>(effect: (...args: A) => void) =>
      (...args: A) => {
        if (current()) effect(...args);
      };
    return {
      onPeers: guarded((list) => {
        peers = list;
        update();
      }),
      onSpeaking: guarded((ids) => speaking.set(ids)),
      onReconnecting: guarded((flag) => {
        reconnecting = flag;
        update();
      }),
      onSuppressionUnavailable: guarded((mode, reason) => setNotice(unavailableText(mode, reason))),
      onEnded: guarded((reason) => {
        void reset(
          attempted.kind === "room"
            ? mediaEndedText(reason, "room", lastRoomName)
            : mediaEndedText(reason, "direct", lastPeerName),
          reason === "lost" ? "failure" : "ending",
        );
      }),
      onVoice: guarded((open) => {
        talk.voice = open;
        if (talk.mode === "voice-activation") {
          tellTalking();
          shown.voice = open;
        }
        update();
      }),
    };
  };

  async function attempt(
    next: CallTarget,
    request: () => Promise<JoinCredential>,
    errorText: (error: unknown) => string | null,
  ): Promise<void> {
    const stored = settings.settings();
    const lists = devices.lists();
    const microphoneId = resolvedMicrophone(lists, stored);
    const speakerId = resolvedSpeaker(lists, stored);
    const previous = target;
    void clear();
    const mine = attempts;
    const current = () => attempts === mine;
    target = next;
    notice = null;
    update();
    let arrived = false;
    try {
      if (previous?.kind === "direct") {
        await endDirect(previous.userId);
        if (!current()) return;
      }
      const [credential, module] = await Promise.all([
        request().then((answer) => {
          arrived = true;
          return answer;
        }),
        ports.engine.load(),
      ]);
      if (!current()) return abandon(next, arrived);
      const latest = settings.settings();
      const options: JoinOptions = {
        blocked: people.blockedIds(),
        capture: captureConstraints(latest, microphoneId),
        suppression: latest.noiseSuppression,
        speaker: speakerId,
        volumeOf: settings.volumeOf,
        activationLevel: latest.activationLevel,
      };
      const handle = await module.joinCall(credential, options, callbacks(current, next));
      if (!current()) {
        void handle.leave().catch(ignore);
        return abandon(next, arrived);
      }
      handle.setTalking(talking());
      handle.setDeafened(talk.deafened);
      engine = handle;
      levels = { micLevel: () => handle.micLevel(), sentLevel: () => handle.sentLevel() };
      // The call holds the microphone now, so the lists carry names.
      devices.refresh();
      update();
    } catch (error) {
      abandon(next, arrived);
      if (current()) void reset(errorText(error) ?? joinFailureText(error));
    }
  }

  // Operations of the public value.
  const operations = {
    join(channelId: string, roomId: string) {
      if (target?.kind === "room" && target.roomId === roomId) return;
      const room = people.roomsOf(channelId).value.find((entry) => entry.id === roomId);
      lastRoomName = room?.name ?? "the voice room";
      void attempt(
        { kind: "room", channelId, roomId },
        () => ports.requestRoomCredential(channelId, roomId),
        () => null,
      );
    },
    call(userId: string) {
      if (target?.kind === "direct" && target.userId === userId) return;
      const friend = friendUser(userId);
      lastPeerName = friend ? displayName(friend) : "your friend";
      void attempt(
        { kind: "direct", userId, answering: false },
        async () => {
          const ringing = chosenIncoming();
          if (ringing && ringing.user.id !== userId) await endDirect(ringing.user.id);
          return directCalls.startDirectCall(userId);
        },
        (error) => directFailureText(error, lastPeerName),
      );
    },
    answer() {
      const ringing = chosenIncoming();
      if (!ringing) return;
      const name = displayName(friendUser(ringing.user.id) ?? ringing.user);
      lastPeerName = name;
      const callerId = ringing.user.id;
      void attempt(
        { kind: "direct", userId: callerId, answering: true },
        () => directCalls.answerDirectCall(callerId),
        (error) => directFailureText(error, name),
      );
    },
    decline() {
      const ringing = chosenIncoming();
      if (!ringing) return;
      directCalls.endDirectCall(ringing.user.id).catch(() => setNotice(noticeTexts.declineFailed));
    },
    leave() {
      if (target?.kind === "direct") void endDirect(target.userId);
      void reset();
    },
    toggleMute() {
      talk.muted = !talk.muted;
      tellTalking();
      shown.muted = talk.muted;
      update();
    },
    toggleDeafen() {
      talk.deafened = !talk.deafened;
      tellTalking();
      engine?.setDeafened(talk.deafened);
      shown.deafened = talk.deafened;
      update();
    },
    changeKey() {
      dialog = "key";
      update();
    },
    openSettings() {
      dialog = "settings";
      update();
    },
    dismissNotice() {
      if (notice === null) return;
      notice = null;
      update();
    },
  };

  // The public value, rebuilt on every change and kept as the same object when nothing in it moved.
  let published: VoiceSessionValue | null = null;

  function build(): VoiceSessionValue {
    const stored = settings.settings();
    const blocked = people.blockedIds();
    let room: RoomInCall | null = null;
    let direct: DirectInCall | null = null;
    let directPerson: User | null = null;
    let members: readonly { user: User }[] = [];
    if (target?.kind === "room") {
      const { channelId, roomId } = target;
      const held = people.roomsOf(channelId).value.find((entry) => entry.id === roomId);
      const channel = people.channelsState().value.find((entry) => entry.id === channelId);
      room = {
        channelId,
        roomId,
        name: held?.name ?? "Voice room",
        place: channel?.name ?? "",
        path: `/channels/${channelId}/voice/${roomId}`,
      };
      members = people.membersOf(channelId).value;
    } else if (target?.kind === "direct") {
      const { userId, answering } = target;
      directPerson = directUser(userId);
      const record = callWith(userId);
      direct = {
        userId,
        name: directPerson ? displayName(directPerson) : "your friend",
        avatar: directPerson ? avatarSource(directPerson) : null,
        path: `/direct/${userId}`,
        ringing: !answering && (record === null || record.answeredAt === null),
      };
    }
    const ringing = chosenIncoming();
    let incoming: IncomingCall | null = null;
    if (ringing) {
      const caller = friendUser(ringing.user.id) ?? ringing.user;
      incoming = {
        id: ringing.id,
        userId: caller.id,
        name: displayName(caller),
        avatar: avatarSource(caller),
        leaves: room
          ? `Answering leaves ${room.name}`
          : direct
            ? `Answering ends your call with ${direct.name}`
            : null,
      };
    }
    const self = people.signedInUser();
    const personOf = (peer: Peer): User | null => {
      if (peer.self) return self;
      const member = members.find((entry) => entry.user.id === peer.id);
      if (member) return member.user;
      return directPerson?.id === peer.id ? directPerson : null;
    };
    const inCall = peers.map((peer): PersonInCall => {
      const user = personOf(peer);
      return {
        id: peer.id,
        name: user ? displayName(user) : peer.name || "Someone",
        avatar: user ? avatarSource(user) : null,
        self: peer.self,
        blocked: blocked.has(peer.id),
      };
    });
    return {
      room,
      direct,
      incoming,
      status:
        target === null
          ? "idle"
          : engine === null
            ? "joining"
            : reconnecting
              ? "reconnecting"
              : "connected",
      people: inCall,
      speaking,
      inputMode: stored.inputMode,
      binding: stored.pushToTalkKey,
      activationLevel: stored.activationLevel,
      reach: pushToTalk.reach(stored.pushToTalkKey),
      talking: stored.inputMode === "voice-activation" ? shown.voice : shown.pressed,
      muted: shown.muted,
      deafened: shown.deafened,
      notice: notice?.text ?? null,
      noticeKind: notice?.kind ?? null,
      micLevel: levels?.micLevel ?? null,
      sentLevel: levels?.sentLevel ?? null,
      ...operations,
    };
  }

  // The open dialog is not in the value but is read through the same subscription.
  let publishedDialog: VoiceDialog | null = null;
  const publish = () => {
    const next = build();
    if (published !== null && same(published, next) && publishedDialog === dialog) return;
    if (published === null || !same(published, next)) published = next;
    publishedDialog = dialog;
    listeners.notify();
  };

  // Standing responses, while started.
  let responses: ReturnType<typeof createResponses> | null = null;

  let updating = false;
  let again = false;
  function update() {
    if (responses === null) return publish();
    if (updating) {
      again = true;
      return;
    }
    updating = true;
    try {
      do {
        again = false;
        responses?.run();
      } while (again);
      publish();
    } finally {
      updating = false;
    }
  }

  // Each compares its inputs with what it saw last and acts on a change.
  function createResponses() {
    let following: { channelId: string; stop: () => void } | null = null;
    let needing: (() => void) | null = null;
    let incomingRing: { id: string; stop: () => void } | null = null;
    let ringOut: { id: string; timer: unknown } | null = null;
    let outgoing: { id: string; stop: () => void } | null = null;
    let outgoingRang: string | null = null;
    let seenMode: { mode: InputMode; engine: CallHandle | null } | null = null;
    let seenLevel: { level: number; engine: CallHandle | null } | null = null;
    let listening: { key: unknown[]; stop: () => void } | null = null;
    let release: (() => void) | null = null;
    const seenSettings = new Map<string, { engine: CallHandle; value: unknown }>();
    let seenLists: { engine: CallHandle; lists: DeviceLists } | null = null;

    // Runs an engine line when the engine or its value changed since it last ran.
    const engineLine = (name: string, value: unknown, run: (handle: CallHandle) => void) => {
      if (engine === null) return seenSettings.delete(name);
      const seen = seenSettings.get(name);
      if (seen && seen.engine === engine && Object.is(seen.value, value)) return;
      seenSettings.set(name, { engine, value });
      run(engine);
    };
    const failing =
      (handle: CallHandle, text: string, device: NoticeDevice | null = null) =>
      () => {
        if (engine === handle) setNotice(text, "failure", device);
      };

    const followTarget = () => {
      const channelId = target?.kind === "room" ? target.channelId : null;
      if (following?.channelId !== channelId) {
        following?.stop();
        following =
          channelId === null ? null : { channelId, stop: people.followChannel(channelId) };
      }
      if (target !== null && needing === null) needing = devices.need();
      if (target === null && needing !== null) {
        needing();
        needing = null;
      }
    };

    const names = () => {
      if (target?.kind === "room") {
        const { channelId, roomId } = target;
        const room = people.roomsOf(channelId).value.find((entry) => entry.id === roomId);
        if (room) lastRoomName = room.name;
      } else if (target?.kind === "direct") {
        const user = directUser(target.userId);
        if (user) lastPeerName = displayName(user);
      }
    };

    const roomGone = () => {
      if (target?.kind !== "room") return;
      const { channelId, roomId } = target;
      const list = people.channelsState();
      if (list.status === "ready" && !list.value.some((channel) => channel.id === channelId))
        return void reset(noticeTexts.channelGone(lastRoomName), "ending");
      const rooms = people.roomsOf(channelId);
      if (rooms.status === "ready" && !rooms.value.some((room) => room.id === roomId))
        void reset(noticeTexts.roomGone(lastRoomName), "ending");
    };

    const speakerId = () => resolvedSpeaker(devices.lists(), settings.settings());

    const incomingRinging = () => {
      const call = chosenIncoming();
      if (incomingRing?.id !== call?.id) {
        incomingRing?.stop();
        incomingRing = null;
        if (call) {
          const seconds = (directCalls.ringDeadline(call) - clock.now()) / 1000;
          const stopRing = host.startRing("incoming", seconds, speakerId());
          const name = displayName(friendUser(call.user.id) ?? call.user);
          const stopAttention = host.requestAttention(`${name} is calling`);
          incomingRing = {
            id: call.id,
            stop: () => {
              stopRing();
              stopAttention();
            },
          };
        }
      }
      // Evaluated once more just after the chosen call's ring deadline.
      if (ringOut?.id !== call?.id) {
        if (ringOut) clock.clearTimeout(ringOut.timer);
        ringOut = null;
        if (call) {
          const wait = directCalls.ringDeadline(call) + RING_OUT_GRACE_MS - clock.now();
          const timer = clock.setTimeout(
            () => {
              ringOut = null;
              update();
            },
            Math.max(0, wait),
          );
          ringOut = { id: call.id, timer };
        }
      }
    };

    const outgoingRinging = () => {
      const record =
        engine !== null && target?.kind === "direct" && !target.answering
          ? callWith(target.userId)
          : null;
      const ringingRecord = record !== null && record.answeredAt === null ? record : null;
      if (outgoing && outgoing.id !== ringingRecord?.id) {
        outgoing.stop();
        outgoing = null;
      }
      if (ringingRecord && outgoing === null && outgoingRang !== ringingRecord.id) {
        outgoingRang = ringingRecord.id;
        const seconds = (directCalls.ringDeadline(ringingRecord) - clock.now()) / 1000;
        outgoing = { id: ringingRecord.id, stop: host.startRing("outgoing", seconds, speakerId()) };
      }
    };

    const inputMode = () => {
      const mode = settings.settings().inputMode;
      if (seenMode && seenMode.mode === mode && seenMode.engine === engine) return;
      seenMode = { mode, engine };
      talk.mode = mode;
      shown.voice = mode === "voice-activation" && talk.voice;
      tellTalking();
    };

    const activationLevel = () => {
      const level = settings.settings().activationLevel;
      if (seenLevel && seenLevel.level === level && seenLevel.engine === engine) return;
      seenLevel = { level, engine };
      engine?.setActivationLevel(level);
    };

    const onPress = (binding: string) => (pressed: boolean) => {
      if (pressed && !isMouseButton(binding) && pushToTalk.isTyping()) return;
      talk.pressed = pressed;
      tellTalking();
      shown.pressed = pressed;
      update();
    };

    const pushToTalkListening = () => {
      const { inputMode: mode, pushToTalkKey: binding } = settings.settings();
      const key = [engine, binding, mode, dialog === "key", capturingKey];
      if (listening && key.every((item, index) => Object.is(item, listening!.key[index]))) return;
      const previous = listening;
      listening = { key, stop: ignore };
      previous?.stop();
      if (engine !== null && mode === "push-to-talk" && dialog !== "key" && !capturingKey)
        listening.stop = pushToTalk.listen(binding, onPress(binding), (text) => setNotice(text));
    };

    const toEngine = () => {
      const stored = settings.settings();
      const lists = devices.lists();
      const microphoneId = resolvedMicrophone(lists, stored);
      if (microphoneId !== null)
        engineLine("microphone", microphoneId, (handle) =>
          handle
            .setMicrophone(microphoneId)
            .catch(failing(handle, noticeTexts.microphone, "microphone")),
        );
      engineLine("speaker", resolvedSpeaker(lists, stored), (handle) =>
        handle
          .setSpeaker(resolvedSpeaker(lists, stored))
          .catch(failing(handle, noticeTexts.speaker, "speaker")),
      );
      engineLine("echo", stored.echoCancellation, (handle) =>
        handle
          .setEchoCancellation(stored.echoCancellation)
          .catch(failing(handle, noticeTexts.echo)),
      );
      engineLine("suppression", stored.noiseSuppression, (handle) =>
        handle
          .setNoiseSuppression(stored.noiseSuppression)
          .catch(failing(handle, noticeTexts.suppression)),
      );
      engineLine("volumes", settings.volumes(), (handle) => handle.setVolumes(settings.volumeOf));
      engineLine("blocked", people.blockedIds(), (handle) =>
        handle.setBlocked(people.blockedIds()),
      );
    };

    const deviceChanges = () => {
      const lists = devices.lists();
      if (engine === null) return void (seenLists = null);
      if (seenLists === null || seenLists.engine !== engine)
        return void (seenLists = { engine, lists });
      const previous = seenLists.lists;
      if (previous === lists) return;
      seenLists = { engine, lists };
      const stored = settings.settings();
      // A chosen device found again under another id is stored with that id; it was not lost.
      const rebound = new Set<"microphone" | "speaker">();
      for (const [field, list] of [
        ["microphone", lists.microphones],
        ["speaker", lists.speakers],
      ] as const) {
        const choice = stored[field];
        const found = matchDevice(choice, list);
        if (!choice || !found || found.id === choice.id) continue;
        rebound.add(field);
        settings.save({ [field]: { id: found.id, label: found.label } });
      }
      for (const [kind, before, after] of [
        ["microphone", previous.microphones, lists.microphones],
        ["speaker", previous.speakers, lists.speakers],
      ] as const) {
        const choice = stored[kind];
        const lost = rebound.has(kind) ? null : lostDevice(choice, before, after);
        if (lost) return setNotice(lostDeviceText(kind, lost, choice !== null), "failure", kind);
      }
      const device = notice?.device;
      if (device && matchDevice(settings.settings()[device], lists[`${device}s`])) notice = null;
    };

    const updateHold = () => {
      const holding = target !== null || chosenIncoming() !== null;
      if (holding && release === null) release = host.holdUpdates();
      if (!holding && release !== null) {
        release();
        release = null;
      }
    };

    return {
      run() {
        followTarget();
        names();
        roomGone();
        incomingRinging();
        outgoingRinging();
        inputMode();
        activationLevel();
        pushToTalkListening();
        toEngine();
        deviceChanges();
        updateHold();
      },
      stop() {
        following?.stop();
        needing?.();
        incomingRing?.stop();
        if (ringOut) clock.clearTimeout(ringOut.timer);
        outgoing?.stop();
        listening?.stop();
        release?.();
      },
    };
  }

  const subscribeAll = () => [
    directCalls.subscribe(update),
    people.subscribeChannels(update),
    people.subscribeChannel(update),
    people.subscribeFriends(update),
    people.subscribeBlocks(update),
    settings.subscribe(update),
    devices.subscribe(update),
    directCalls.onDirectCallEnded((ended, record) => {
      const name = record ? displayName(record.user) : lastPeerName;
      if (target?.kind === "direct" && target.userId === ended.userId) {
        const direction = record?.direction ?? (target.answering ? "incoming" : "outgoing");
        return void reset(directEndedText(ended.reason, direction, name), "ending");
      }
      const missed =
        record?.direction === "incoming" &&
        record.answeredAt === null &&
        (ended.reason === "cancelled" || ended.reason === "unanswered");
      if (missed) setNotice(noticeTexts.missed(name), "missed");
    }),
    // Quitting from the tray ends a direct call on the service and leaves the media room first.
    host.onBeforeQuit(async () => {
      const ending = target?.kind === "direct" ? endDirect(target.userId) : Promise.resolve();
      await Promise.all([reset(), ending]);
    }),
  ];

  return {
    subscribe: listeners.subscribe,
    value() {
      if (published === null) publish();
      return published!;
    },
    dialog: () => dialog,
    pickKey(binding) {
      settings.save({ pushToTalkKey: binding });
      dialog = null;
      update();
    },
    closeDialog() {
      if (dialog === null) return;
      dialog = null;
      capturingKey = false;
      update();
    },
    setCapturingKey(capturing) {
      if (capturingKey === capturing) return;
      capturingKey = capturing;
      update();
    },
    start() {
      if (responses !== null) return ignore;
      responses = createResponses();
      const subscriptions = subscribeAll();
      update();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        void clear();
        responses?.stop();
        responses = null;
        for (const unsubscribe of subscriptions) unsubscribe();
        speaking.dispose();
        publish();
      };
    },
  };
}
