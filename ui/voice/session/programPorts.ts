// The voice session's ports filled in with the program's own modules.
import { apiRequest } from "../../core/api";
import { channels } from "../../core/channels/channels";
import { blocks } from "../../core/friends/blocks";
import { friends } from "../../core/friends/friends";
import { onBeforeQuit, requestAttention } from "../../core/host";
import { session } from "../../core/session";
import { holdUpdates } from "../../core/updates";
import { directCalls } from "../calls/directCalls";
import { isJoinCredential, type JoinCredential } from "../calls/records";
import { loadCallEngine } from "../engine/loadCallEngine";
import { startRing } from "../notices/rings";
import { isTyping, listen, reach } from "../pushToTalk/listener";
import {
  deviceLists,
  needDeviceLists,
  refreshDevices,
  subscribeDeviceLists,
} from "../settings/devices";
import {
  saveVoiceSettings,
  subscribeVoiceSettings,
  voiceSettings,
  volumeOf,
  volumes,
} from "../settings/voiceSettings";
import type { VoiceSessionPorts } from "./ports";

const encode = encodeURIComponent;

async function requestRoomCredential(channelId: string, roomId: string): Promise<JoinCredential> {
  const answer = await apiRequest<unknown>(
    "POST",
    `/api/channels/${encode(channelId)}/rooms/${encode(roomId)}/call`,
  );
  if (!isJoinCredential(answer)) throw new TypeError("the service answered without a credential");
  return answer;
}

const both =
  (...subscribes: Array<(listener: () => void) => () => void>) =>
  (listener: () => void) => {
    const stops = subscribes.map((subscribe) => subscribe(listener));
    return () => stops.forEach((stop) => stop());
  };

export const programPorts: VoiceSessionPorts = {
  directCalls: {
    subscribe: directCalls.subscribe,
    directCalls: directCalls.directCalls,
    ringDeadline: (call) => directCalls.ringDeadline(call),
    ringingIncomingCall: directCalls.ringingIncomingCall,
    onDirectCallEnded: directCalls.onDirectCallEnded,
    startDirectCall: directCalls.startDirectCall,
    answerDirectCall: directCalls.answerDirectCall,
    endDirectCall: directCalls.endDirectCall,
  },
  requestRoomCredential,
  people: {
    signedInUser() {
      const state = session.sessionState();
      return state.status === "signed-in" ? state.user : null;
    },
    // The signed-in user's own record comes with the session.
    subscribeChannels: both(channels.subscribeChannels, session.subscribeSession),
    channelsState: channels.channelsState,
    subscribeChannel: both(channels.rooms.subscribe, channels.members.subscribe),
    followChannel(channelId) {
      const stops = [channels.rooms.follow(channelId), channels.members.follow(channelId)];
      return () => stops.forEach((stop) => stop());
    },
    roomsOf: channels.roomsOf,
    membersOf: channels.membersOf,
    subscribeFriends: friends.subscribe,
    friends: () => friends.friendsState().value.friends,
    subscribeBlocks: blocks.subscribe,
    blockedIds: blocks.blockedIds,
  },
  settings: {
    subscribe: subscribeVoiceSettings,
    settings: voiceSettings,
    save: saveVoiceSettings,
    volumes,
    volumeOf,
  },
  devices: {
    subscribe: subscribeDeviceLists,
    need: needDeviceLists,
    lists: () => deviceLists(true),
    refresh: refreshDevices,
  },
  pushToTalk: { listen, reach, isTyping },
  engine: { load: loadCallEngine },
  host: { startRing, requestAttention, holdUpdates, onBeforeQuit },
  clock: {
    now: Date.now,
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    frames: {
      request: (callback) => requestAnimationFrame(callback),
      cancel: (handle) => cancelAnimationFrame(handle),
    },
  },
};
