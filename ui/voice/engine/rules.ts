// The call engine's rules that need no media: how a disconnect reads, how long a lost connection
// is tried again, whom to receive, who counts as speaking, what the talking gate enables, and the
// serial queue of track changes.
import { DisconnectReason } from "livekit-client";

export type EndReason = "left" | "removed" | "deleted" | "replaced" | "lost";

export function endReason(reason: DisconnectReason | undefined): EndReason {
  switch (reason) {
    case DisconnectReason.CLIENT_INITIATED:
      return "left";
    case DisconnectReason.PARTICIPANT_REMOVED:
      return "removed";
    case DisconnectReason.ROOM_DELETED:
      return "deleted";
    case DisconnectReason.DUPLICATE_IDENTITY:
      return "replaced";
    default:
      return "lost";
  }
}

// How long a call tries to get its connection back before it counts as lost.
export const RECONNECT_GIVE_UP_MS = 15_000;

// Quick first attempts for a blip, then one every few seconds.
const retryDelaysMs = [0, 300, 1000, 2000, 3000];
// An attempt may take this long itself; none starts that could not end before the give-up.
const attemptMs = 3000;

// The wait before the next attempt to reconnect, or null to give up.
export function reconnectDelay(context: { retryCount: number; elapsedMs: number }): number | null {
  const delay = retryDelaysMs[Math.min(context.retryCount, retryDelaysMs.length - 1)]!;
  return context.elapsedMs + delay + attemptMs > RECONNECT_GIVE_UP_MS ? null : delay;
}

export interface Peer {
  id: string;
  name: string;
  self: boolean;
}

export function speakingIds(
  speakers: readonly { identity: string }[],
  blocked: ReadonlySet<string>,
): Set<string> {
  return new Set(speakers.map((speaker) => speaker.identity).filter((id) => !blocked.has(id)));
}

// Audio of a blocked person is never asked for; everything else is.
export function wantsSubscription(
  kind: string,
  identity: string,
  blocked: ReadonlySet<string>,
): boolean | null {
  return kind === "audio" ? !blocked.has(identity) : null;
}

export interface GateTracks {
  // The raw microphone track, which the suppressor reads while it runs.
  raw: { enabled: boolean };
  // What the room sends while a suppressor runs.
  processed: { enabled: boolean } | null;
}

// Only enabled tracks carry sound: with a suppressor its input stays on and its output follows the
// talking flag; without one the raw track does, except while a loaded suppressor waits to be put in
// place, so that unsuppressed audio never goes out.
export function applyGate(tracks: GateTracks, talking: boolean, suppressorPending: boolean): void {
  if (tracks.processed) {
    tracks.raw.enabled = true;
    tracks.processed.enabled = talking;
  } else {
    tracks.raw.enabled = talking && !suppressorPending;
  }
}

export type TrackQueue = <T>(operation: () => Promise<T>) => Promise<T>;

// Runs each operation after the previous one settled; a failure fails only its own completion.
export function createTrackQueue(): TrackQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return (operation) => {
    const run = tail.then(operation);
    tail = run.catch(() => {});
    return run;
  };
}

// A participant's playback volume within 0 to 1; a lookup without a usable number plays in full.
// A blocked participant plays at 0 at once: the media server takes a moment to drop their audio
// after the unsubscription.
export function playbackVolume(volume: number, blocked = false): number {
  if (blocked) return 0;
  if (!Number.isFinite(volume)) return 1;
  return Math.min(1, Math.max(0, volume));
}
