import { useEffect, useSyncExternalStore } from "react";
import { deviceLists, needDeviceLists, subscribeDeviceLists, type DeviceLists } from "./devices";
import {
  subscribeVoiceSettings,
  voiceSettings,
  volumes,
  type VoiceSettings,
  type Volumes,
} from "./voiceSettings";

export function useVoiceSettings(): VoiceSettings {
  return useSyncExternalStore(subscribeVoiceSettings, voiceSettings);
}

export function useVolumes(): Volumes {
  return useSyncExternalStore(subscribeVoiceSettings, volumes);
}

// The device lists, kept current while `needed`; both empty otherwise.
export function useDeviceLists(needed: boolean): DeviceLists {
  useEffect(() => (needed ? needDeviceLists() : undefined), [needed]);
  return useSyncExternalStore(subscribeDeviceLists, () => deviceLists(needed));
}
