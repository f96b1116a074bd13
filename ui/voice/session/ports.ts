// What the voice session needs from the rest of the program. The program's own modules fill it in
// (programPorts.ts); a unit test gives small stand-ins.
import type { SyncedState } from "../../core/stores/syncedStore";
import type { Channel, Member, Room } from "../../core/channels/records";
import type { Friend } from "../../core/friends/records";
import type { PushToTalkReach } from "../../core/host";
import type { User } from "../../core/user";
import type {
  DirectCall,
  DirectCallCredential,
  DirectCallEnded,
  JoinCredential,
} from "../calls/records";
import type { CallCallbacks, CallHandle, JoinOptions } from "../engine/loadCallEngine";
import type { DeviceLists } from "../settings/devices";
import type { VoiceSettings, Volumes } from "../settings/voiceSettings";
import type { FrameClock } from "./speakingSet";

export type Subscribe = (listener: () => void) => () => void;

export interface DirectCallsPort {
  subscribe: Subscribe;
  directCalls(): readonly DirectCall[];
  ringDeadline(call: DirectCall): number;
  ringingIncomingCall(calls: readonly DirectCall[], at: number): DirectCall | null;
  onDirectCallEnded(
    listener: (notice: DirectCallEnded, call: DirectCall | null) => void,
  ): () => void;
  startDirectCall(userId: string): Promise<DirectCallCredential>;
  answerDirectCall(userId: string): Promise<DirectCallCredential>;
  endDirectCall(userId: string): Promise<void>;
}

export interface PeoplePort {
  signedInUser(): User | null;
  subscribeChannels: Subscribe;
  channelsState(): SyncedState<Channel[]>;
  // Rooms and members of one channel: followed while the session is in one of its rooms.
  subscribeChannel: Subscribe;
  followChannel(channelId: string): () => void;
  roomsOf(channelId: string): SyncedState<Room[]>;
  membersOf(channelId: string): SyncedState<Member[]>;
  subscribeFriends: Subscribe;
  friends(): readonly Friend[];
  subscribeBlocks: Subscribe;
  blockedIds(): ReadonlySet<string>;
}

export interface SettingsPort {
  subscribe: Subscribe;
  settings(): VoiceSettings;
  save(change: Partial<VoiceSettings>): void;
  // A new object after each change.
  volumes(): Volumes;
  volumeOf(userId: string): number;
}

export interface DevicesPort {
  subscribe: Subscribe;
  // Keeps the lists current until the returned release is called.
  need(): () => void;
  lists(): DeviceLists;
  // Lists again now: allowing the microphone names the devices but fires no device change.
  refresh(): void;
}

export interface PushToTalkPort {
  listen(
    binding: string,
    onPressChange: (pressed: boolean) => void,
    onError: (text: string) => void,
  ): () => void;
  reach(binding: string): PushToTalkReach;
  isTyping(): boolean;
}

export interface EnginePort {
  load(): Promise<{
    joinCall(
      credential: JoinCredential,
      options: JoinOptions,
      callbacks: CallCallbacks,
    ): Promise<CallHandle>;
  }>;
}

export interface HostPort {
  startRing(kind: "incoming" | "outgoing", seconds: number, deviceId: string): () => void;
  requestAttention(label: string): () => void;
  holdUpdates(): () => void;
  onBeforeQuit(step: () => Promise<void>): () => void;
}

export interface ClockPort {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  frames: FrameClock;
}

export interface VoiceSessionPorts {
  directCalls: DirectCallsPort;
  requestRoomCredential(channelId: string, roomId: string): Promise<JoinCredential>;
  people: PeoplePort;
  settings: SettingsPort;
  devices: DevicesPort;
  pushToTalk: PushToTalkPort;
  engine: EnginePort;
  host: HostPort;
  clock: ClockPort;
}
