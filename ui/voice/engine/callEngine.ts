// One call on a LiveKit room: the microphone published behind noise suppression and the talking
// gate, every other participant's audio played unless they are blocked, and reports of who is
// there, who speaks, reconnection and why the call ended. Loaded on first use with LiveKit.
import {
  createLocalAudioTrack,
  Room,
  RoomEvent,
  Track,
  TrackEvent,
  type AudioCaptureOptions,
  type LocalAudioTrack,
  type Participant,
  type RemoteParticipant,
  type RemoteTrack,
  type RemoteTrackPublication,
  type TrackPublication,
} from "livekit-client";
import { resumeSharedAudioContext } from "../audioContext";
import {
  isEngineMode,
  loadNoiseSuppressor,
  NoiseSuppressionUnavailable,
  type NoiseSuppressionMode,
  type NoiseSuppressor,
  type UnavailableReason,
} from "../noiseSuppression";
import { LEVEL_FLOOR } from "../voiceActivity";
import { startVoiceAnalysis, type VoiceAnalysis } from "../voiceAnalysis";
import type { JoinCredential } from "../calls/records";
import {
  applyGate,
  createTrackQueue,
  endReason,
  playbackVolume,
  RECONNECT_GIVE_UP_MS,
  reconnectDelay,
  speakingIds,
  wantsSubscription,
  type EndReason,
  type Peer,
} from "./rules";
import { createSuppressionProcessor, isSuppressionProcessor } from "./suppressionProcessor";

export type { EndReason, Peer } from "./rules";

export interface JoinOptions {
  blocked: ReadonlySet<string>;
  capture: MediaTrackConstraints;
  suppression: NoiseSuppressionMode;
  // Output device id; empty for the system default.
  speaker: string;
  volumeOf: (userId: string) => number;
  activationLevel: number;
}

export interface CallCallbacks {
  onPeers(peers: Peer[]): void;
  onSpeaking(ids: ReadonlySet<string>): void;
  onReconnecting(reconnecting: boolean): void;
  onEnded(reason: EndReason): void;
  onVoice(open: boolean): void;
  onSuppressionUnavailable(mode: NoiseSuppressionMode, reason: UnavailableReason): void;
}

export interface CallHandle {
  setTalking(talking: boolean): void;
  setDeafened(deafened: boolean): void;
  setBlocked(blocked: ReadonlySet<string>): void;
  setMicrophone(deviceId: string): Promise<void>;
  setSpeaker(deviceId: string): Promise<void>;
  setEchoCancellation(on: boolean): Promise<void>;
  setNoiseSuppression(mode: NoiseSuppressionMode): Promise<void>;
  setVolumes(volumeOf: (userId: string) => number): void;
  setActivationLevel(db: number): void;
  micLevel(): number;
  sentLevel(): number;
  leave(): Promise<void>;
}

// A constraint counts as on when it asks for true, plainly or as exact or ideal.
function isOn(constraint: ConstrainBoolean | undefined): boolean {
  if (typeof constraint === "object") return (constraint.exact ?? constraint.ideal) === true;
  return constraint === true;
}

const toPeer = (participant: Participant, self: boolean): Peer => ({
  id: participant.identity,
  name: participant.name ?? "",
  self,
});

export async function joinCall(
  credential: JoinCredential,
  options: JoinOptions,
  callbacks: CallCallbacks,
): Promise<CallHandle> {
  let onSuppressorFailed: (suppressor: NoiseSuppressor) => void = () => {};
  const loadSuppressor = async (mode: NoiseSuppressionMode): Promise<NoiseSuppressor | null> => {
    if (!isEngineMode(mode)) return null;
    let loaded: NoiseSuppressor | null = null;
    try {
      loaded = await loadNoiseSuppressor(mode, () => {
        if (loaded) onSuppressorFailed(loaded);
      });
      return loaded;
    } catch (error) {
      const reason = error instanceof NoiseSuppressionUnavailable ? error.reason : "load";
      callbacks.onSuppressionUnavailable(mode, reason);
      return null;
    }
  };

  let mode = options.suppression;
  let initial = mode === "standard" ? await loadSuppressor(mode) : null;

  // Without a suppressor the browser's own stands in for "standard" too.
  let track: LocalAudioTrack;
  try {
    track = await createLocalAudioTrack({
      ...options.capture,
      noiseSuppression: initial ? false : mode !== "off",
    } as AudioCaptureOptions);
  } catch (error) {
    initial?.stop();
    throw error;
  }
  if (initial) resumeSharedAudioContext();

  let talking = false;
  let deafened = false;
  let blocked = options.blocked;
  let volumeOf = options.volumeOf;
  let speakers: readonly Participant[] = [];
  let joined = false;
  let disconnected = false;
  // Set while the connection is being won back; its end gives the call up as lost.
  let giveUp: ReturnType<typeof setTimeout> | null = null;
  let gaveUp = false;
  const elements = new Map<RemoteTrack, HTMLMediaElement>();

  const processor = () => {
    const current = track.getProcessor();
    return isSuppressionProcessor(current) ? current : null;
  };
  const gate = () => {
    const current = processor();
    applyGate(
      current
        ? { raw: current.source ?? track.mediaStreamTrack, processed: current.processedTrack }
        : { raw: track.mediaStreamTrack, processed: null },
      talking,
      initial !== null,
    );
  };
  gate();

  // The analysis hears the suppressor's output, or a clone of the raw track that stays enabled so
  // that levels are measured while nothing is sent.
  const freshClone = () => {
    const clone = track.mediaStreamTrack.clone();
    clone.enabled = true;
    return clone;
  };
  let clone: MediaStreamTrack | null = initial ? null : freshClone();
  let analysis: VoiceAnalysis;
  try {
    analysis = await startVoiceAnalysis(
      initial ? initial.output : clone!,
      options.activationLevel,
      callbacks.onVoice,
    );
  } catch (error) {
    clone?.stop();
    initial?.stop();
    track.stop();
    throw error;
  }

  const repointAnalysis = () => {
    clone?.stop();
    clone = null;
    const current = processor();
    if (current) analysis.listen(current.suppressor.output);
    else {
      clone = freshClone();
      analysis.listen(clone);
    }
  };

  const stopLocally = () => {
    track.stop();
    initial?.stop();
    clone?.stop();
    clone = null;
    analysis.stop();
  };

  track.on(TrackEvent.Restarted, () => {
    gate();
    if (!processor()) repointAnalysis();
  });
  track.on(TrackEvent.TrackProcessorUpdate, () => {
    gate();
    repointAnalysis();
  });

  const queue = createTrackQueue();

  const browserSuppression = async (on: boolean) => {
    const constraints = track.constraints;
    if (isOn(constraints.noiseSuppression) === on) return;
    await track.restartTrack({ ...constraints, noiseSuppression: on } as AudioCaptureOptions);
  };

  const attach = async (mode: NoiseSuppressionMode, suppressor: NoiseSuppressor | null) => {
    let attached = false;
    if (suppressor) {
      try {
        await track.setProcessor(createSuppressionProcessor(mode, suppressor, talking));
        attached = true;
      } catch {
        suppressor.stop();
        callbacks.onSuppressionUnavailable(mode, "load");
      }
    }
    await browserSuppression(!attached);
    if (!attached && track.getProcessor()) await track.stopProcessor();
  };

  onSuppressorFailed = (suppressor) => {
    void queue(async () => {
      const current = processor();
      if (current?.suppressor !== suppressor) return;
      callbacks.onSuppressionUnavailable(current.mode, "failed");
      await attach(current.mode, null);
    }).catch(() => {});
  };

  const switchMode = async (mode: NoiseSuppressionMode) => {
    if (mode === "standard") {
      if (processor()?.mode === mode) return;
      await attach(mode, await loadSuppressor(mode));
    } else {
      await browserSuppression(mode === "basic");
      if (track.getProcessor()) await track.stopProcessor();
    }
  };

  const reportSpeaking = () => callbacks.onSpeaking(speakingIds(speakers, blocked));
  const subscriptionRule = (publication: TrackPublication, participant: Participant) => {
    const wanted = wantsSubscription(publication.kind, participant.identity, blocked);
    const remote = publication as RemoteTrackPublication;
    if (wanted !== null && remote.isDesired !== wanted) remote.setSubscribed(wanted);
  };
  const applySubscriptionRules = () => {
    for (const participant of room.remoteParticipants.values())
      for (const publication of participant.trackPublications.values())
        subscriptionRule(publication, participant);
  };
  const setVolume = (participant: RemoteParticipant) =>
    participant.setVolume(
      playbackVolume(volumeOf(participant.identity), blocked.has(participant.identity)),
    );

  const room = new Room({
    reconnectPolicy: { nextRetryDelayInMs: reconnectDelay },
    ...(options.speaker ? { audioOutput: { deviceId: options.speaker } } : {}),
  });
  const reportPeers = () =>
    callbacks.onPeers([
      toPeer(room.localParticipant, true),
      ...[...room.remoteParticipants.values()].map((participant) => toPeer(participant, false)),
    ]);

  // A lost signal connection is told at once, and a connection not back within the give-up ends the
  // call, whatever an attempt under way still waits for.
  const stopGiveUp = () => {
    if (giveUp !== null) clearTimeout(giveUp);
    giveUp = null;
  };
  const reconnecting = () => {
    callbacks.onReconnecting(true);
    if (giveUp !== null) return;
    giveUp = setTimeout(() => {
      giveUp = null;
      gaveUp = true;
      void room.disconnect();
    }, RECONNECT_GIVE_UP_MS);
  };

  room
    .on(RoomEvent.ParticipantConnected, (participant) => {
      setVolume(participant);
      reportPeers();
    })
    .on(RoomEvent.ParticipantDisconnected, reportPeers)
    .on(RoomEvent.TrackPublished, subscriptionRule)
    .on(RoomEvent.ActiveSpeakersChanged, (list) => {
      speakers = list;
      reportSpeaking();
    })
    .on(RoomEvent.SignalReconnecting, reconnecting)
    .on(RoomEvent.Reconnecting, reconnecting)
    .on(RoomEvent.Reconnected, () => {
      stopGiveUp();
      callbacks.onReconnecting(false);
    })
    .on(RoomEvent.Disconnected, (reason) => {
      disconnected = true;
      stopGiveUp();
      stopLocally();
      for (const element of elements.values()) element.remove();
      elements.clear();
      if (!joined) return;
      joined = false;
      callbacks.onEnded(gaveUp ? "lost" : endReason(reason));
    })
    .on(RoomEvent.TrackSubscribed, (received) => {
      if (received.kind !== Track.Kind.Audio) return;
      const element = received.attach();
      element.muted = deafened;
      elements.set(received, element);
      document.body.append(element);
    })
    .on(RoomEvent.TrackUnsubscribed, (received) => {
      elements.get(received)?.remove();
      elements.delete(received);
    });

  try {
    await room.connect(credential.url, credential.token, { autoSubscribe: false });
    await room.localParticipant.publishTrack(track);
    // A processor needs the room's audio context, which publishing gives the track.
    const pending = initial;
    if (pending) {
      await queue(() => attach(mode, pending)).catch(() => {});
      if (processor()?.suppressor !== pending) pending.stop();
      initial = null;
      gate();
    }
    if (disconnected) throw new Error("the room disconnected while the call was set up");
    joined = true;
  } catch (error) {
    stopLocally();
    await room.disconnect().catch(() => {});
    throw error;
  }

  for (const participant of room.remoteParticipants.values()) setVolume(participant);
  applySubscriptionRules();
  reportPeers();

  return {
    setTalking(flag) {
      talking = flag;
      gate();
    },
    setDeafened(flag) {
      deafened = flag;
      for (const element of elements.values()) element.muted = flag;
    },
    setBlocked(ids) {
      blocked = ids;
      for (const participant of room.remoteParticipants.values()) setVolume(participant);
      applySubscriptionRules();
      reportSpeaking();
    },
    setMicrophone: (deviceId) =>
      queue(async () => {
        const raw = track.mediaStreamTrack;
        if (raw.readyState === "ended" || raw.getSettings().deviceId !== deviceId)
          await room.switchActiveDevice("audioinput", deviceId);
        if (track.isMuted) await track.unmute();
      }),
    setSpeaker: (deviceId) =>
      queue(async () => {
        if ((room.getActiveDevice("audiooutput") ?? "") !== deviceId)
          await room.switchActiveDevice("audiooutput", deviceId);
      }),
    setEchoCancellation: (on) =>
      queue(async () => {
        const constraints = track.constraints;
        if (isOn(constraints.echoCancellation) === on) return;
        await track.restartTrack({ ...constraints, echoCancellation: on } as AudioCaptureOptions);
      }),
    setNoiseSuppression(next) {
      if (next === mode) return Promise.resolve();
      mode = next;
      return queue(() => switchMode(next));
    },
    setVolumes(lookup) {
      volumeOf = lookup;
      for (const participant of room.remoteParticipants.values()) setVolume(participant);
    },
    setActivationLevel: (db) => analysis.setActivationLevel(db),
    micLevel: () => analysis.level(),
    sentLevel: () => (talking ? analysis.level() : LEVEL_FLOOR),
    async leave() {
      stopGiveUp();
      await room.disconnect();
    },
  };
}
