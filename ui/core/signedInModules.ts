import { startChannels } from "./channels/channels";
import { startDirectChats } from "./directChats/directChats";
import { startBlocks } from "./friends/blocks";
import { startFriends } from "./friends/friends";
import { startPresence } from "./presence";
import { startRealtime } from "./realtime";
import { session, type Session } from "./session";
import { startDirectCalls } from "../voice/calls/directCalls";
import { startRoomCalls } from "../voice/calls/roomCalls";

export interface SignedInModule {
  name: string;
  start(): () => void;
}

// Started in this order for each signed-in user, stopped in reverse. The realtime connection comes last, so
// that its first "ready" finds every store subscribed.
export const signedInModules: readonly SignedInModule[] = [
  { name: "session watcher", start: session.startSessionWatcher },
  { name: "channels", start: startChannels },
  { name: "friends", start: startFriends },
  { name: "direct chats", start: startDirectChats },
  { name: "blocks", start: startBlocks },
  { name: "presence", start: startPresence },
  { name: "room calls", start: startRoomCalls },
  { name: "direct calls", start: startDirectCalls },
  { name: "realtime connection", start: () => startRealtime(() => void session.sessionEnded()) },
];

// A module that fails to start is reported; the others still run for the user.
export function startSignedInModules(
  modules: readonly SignedInModule[] = signedInModules,
): () => void {
  const stops: Array<() => void> = [];
  for (const module of modules) {
    try {
      stops.push(module.start());
    } catch (error) {
      console.error(`the ${module.name} did not start`, error);
    }
  }
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    for (let index = stops.length - 1; index >= 0; index -= 1) stops[index]!();
  };
}

// Keeps the modules running exactly while one user id is signed in; a new copy of the same user restarts
// nothing.
export function runSignedInModules(
  modules: readonly SignedInModule[] = signedInModules,
  following: Pick<Session, "signedInUserId" | "subscribeSession"> = session,
): () => void {
  let runningFor: string | null = null;
  let stopRunning: (() => void) | null = null;

  const follow = () => {
    const userId = following.signedInUserId();
    if (userId === runningFor) return;
    stopRunning?.();
    stopRunning = null;
    runningFor = userId;
    if (userId !== null) stopRunning = startSignedInModules(modules);
  };

  const unsubscribe = following.subscribeSession(follow);
  follow();
  return () => {
    unsubscribe();
    stopRunning?.();
    stopRunning = null;
    runningFor = null;
  };
}
