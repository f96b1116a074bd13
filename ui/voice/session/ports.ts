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
  DirectCallEndReason,
  JoinCredential,
} from "../calls/records";
import type { CallCallbacks, CallHandle, EndReason, JoinOptions } from "../engine/loadCallEngine";
import type { NoiseSuppressionMode, UnavailableReason } from "../noiseSuppression";
import type { FrameClock } from "./speakingSet";

export type InputMode = "push-to-talk" | "voice-activation";

export interface DeviceChoice {
  id: string;
  label: string;
}

export interface DeviceRecord {
  id: string;
  label: string;
  groupId: string;
}

export interface DeviceLists {
  microphones: readonly DeviceRecord[];
  speakers: readonly DeviceRecord[];
}

export interface LostDevice {
  lost: string;
  now: string | null;
}

export interface StoredVoiceSettings {
  inputMode: InputMode;
  pushToTalkKey: string;
  activationLevel: number;
  microphone: DeviceChoice | null;
  speaker: DeviceChoice | null;
  echoCancellation: boolean;
  noiseSuppression: NoiseSuppressionMode;
}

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
  settings(): StoredVoiceSettings;
  save(change: Partial<StoredVoiceSettings>): void;
  // A new object after each change.
  volumes(): Readonly<Record<string, number>>;
  volumeOf(userId: string): number;
}

export interface DevicesPort {
  subscribe: Subscribe;
  // Keeps the lists current until the returned release is called.
  need(): () => void;
  lists(): DeviceLists;
  matchDevice(choice: DeviceChoice | null, list: readonly DeviceRecord[]): DeviceRecord | null;
  resolveDeviceId(choice: DeviceChoice | null, list: readonly DeviceRecord[]): string | null;
  lostDevice(
    choice: DeviceChoice | null,
    before: readonly DeviceRecord[],
    after: readonly DeviceRecord[],
  ): LostDevice | null;
  lostDeviceText(kind: "microphone" | "speaker", report: LostDevice, chosen: boolean): string;
}

export interface PushToTalkPort {
  listen(
    binding: string,
    onPressChange: (pressed: boolean) => void,
    onError: (text: string) => void,
  ): () => void;
  reach(binding: string): PushToTalkReach;
  isMouseButton(binding: string): boolean;
  isTyping(): boolean;
}

export interface TextsPort {
  directEndedText(
    reason: DirectCallEndReason,
    direction: DirectCall["direction"],
    name: string,
  ): string;
  mediaEndedText(reason: EndReason, target: "room" | "direct", name: string): string | null;
  directFailureText(error: unknown, name: string): string | null;
  joinFailureText(error: unknown): string;
  unavailableText(mode: NoiseSuppressionMode, reason: UnavailableReason): string;
}

export interface EnginePort {
  load(): Promise<{
    joinCall(
      credential: JoinCredential,
      options: JoinOptions,
      callbacks: CallCallbacks,
    ): Promise<CallHandle>;
  }>;
  captureConstraints(
    settings: StoredVoiceSettings,
    microphoneId: string | null,
  ): MediaTrackConstraints;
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
  texts: TextsPort;
  engine: EnginePort;
  host: HostPort;
  clock: ClockPort;
}
