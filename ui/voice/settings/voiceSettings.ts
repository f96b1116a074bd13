// The user's voice settings and per-person volumes, kept in local storage. Both are parsed once
// and again whenever another document of this origin changes them; every field is checked on its
// own, so a hand-edited or corrupt entry never spoils the others.
import { createListeners } from "../../core/stores/store";
import {
  DEFAULT_NOISE_SUPPRESSION,
  noiseSuppressionModes,
  type NoiseSuppressionMode,
} from "../noiseSuppression";

export type InputMode = "push-to-talk" | "voice-activation";

// A stored device: the label finds it again when the webview hands it out under a new id.
export interface DeviceChoice {
  readonly id: string;
  readonly label: string;
}

export interface VoiceSettings {
  readonly inputMode: InputMode;
  readonly pushToTalkKey: string;
  readonly activationLevel: number;
  readonly microphone: DeviceChoice | null;
  readonly speaker: DeviceChoice | null;
  readonly echoCancellation: boolean;
  readonly noiseSuppression: NoiseSuppressionMode;
}

// User id → volume from 0 to 1; users at full volume have no entry.
export type Volumes = ReadonlyMap<string, number>;

export const SETTINGS_KEY = "quib.voice";
export const VOLUMES_KEY = "quib.voice.volumes";
export const ACTIVATION_LEVEL_MIN = -70;
export const ACTIVATION_LEVEL_MAX = 0;

export const defaultVoiceSettings: VoiceSettings = {
  inputMode: "push-to-talk",
  pushToTalkKey: "KeyV",
  activationLevel: -50,
  microphone: null,
  speaker: null,
  echoCancellation: true,
  noiseSuppression: DEFAULT_NOISE_SUPPRESSION,
};

const DEVICE_TEXT_LIMIT = 256;
const USER_ID_LIMIT = 64;
const bindingPattern = /^[A-Za-z][A-Za-z0-9]{0,31}$/;

// Lengths count code points, as every length limit of the program does.
function codePoints(text: string): string[] {
  return Array.from(text);
}

function readObject(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

function readDeviceChoice(value: unknown): DeviceChoice | null {
  if (typeof value !== "object" || value === null) return null;
  const { id, label } = value as Record<string, unknown>;
  if (typeof id !== "string" || id === "" || codePoints(id).length > DEVICE_TEXT_LIMIT) return null;
  const text =
    typeof label === "string" ? codePoints(label).slice(0, DEVICE_TEXT_LIMIT).join("") : "";
  return { id, label: text };
}

export function parseVoiceSettings(text: string | null): VoiceSettings {
  const stored = readObject(text);
  if (!stored) return defaultVoiceSettings;
  const { inputMode, pushToTalkKey, activationLevel, echoCancellation, noiseSuppression } = stored;
  const defaults = defaultVoiceSettings;
  return {
    inputMode:
      inputMode === "push-to-talk" || inputMode === "voice-activation"
        ? inputMode
        : defaults.inputMode,
    pushToTalkKey:
      typeof pushToTalkKey === "string" && bindingPattern.test(pushToTalkKey)
        ? pushToTalkKey
        : defaults.pushToTalkKey,
    activationLevel:
      typeof activationLevel === "number" && Number.isFinite(activationLevel)
        ? clampActivationLevel(activationLevel)
        : defaults.activationLevel,
    microphone: readDeviceChoice(stored.microphone),
    speaker: readDeviceChoice(stored.speaker),
    echoCancellation:
      typeof echoCancellation === "boolean" ? echoCancellation : defaults.echoCancellation,
    noiseSuppression: noiseSuppressionModes.includes(noiseSuppression as NoiseSuppressionMode)
      ? (noiseSuppression as NoiseSuppressionMode)
      : defaults.noiseSuppression,
  };
}

export function clampActivationLevel(db: number): number {
  return Math.min(ACTIVATION_LEVEL_MAX, Math.max(ACTIVATION_LEVEL_MIN, Math.round(db)));
}

// Whole hundredths from 0 to 1; anything that is no finite number plays at full volume.
export function normaliseVolume(volume: number): number {
  if (!Number.isFinite(volume)) return 1;
  return Math.min(1, Math.max(0, Math.round(volume * 100) / 100));
}

// A map rather than an object: a user id such as "__proto__" stays an ordinary entry.
export function parseVolumes(text: string | null): Volumes {
  const stored = readObject(text);
  const volumes = new Map<string, number>();
  if (!stored) return volumes;
  for (const [userId, value] of Object.entries(stored)) {
    if (codePoints(userId).length > USER_ID_LIMIT || typeof value !== "number") continue;
    const volume = normaliseVolume(value);
    if (volume !== 1) volumes.set(userId, volume);
  }
  return volumes;
}

// Parsed settings always list their fields in the same order.
function sameSettings(a: VoiceSettings, b: VoiceSettings): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function sameVolumes(a: Volumes, b: Volumes): boolean {
  return a.size === b.size && [...a].every(([userId, volume]) => b.get(userId) === volume);
}

export interface VoiceSettingsStore {
  voiceSettings(): VoiceSettings;
  // Fields are taken as given: callers pass valid values.
  saveVoiceSettings(fields: Partial<VoiceSettings>): void;
  volumeOf(userId: string): number;
  setVolume(userId: string, volume: number): void;
  volumes(): Volumes;
  // Settings and volumes share this one notification.
  subscribeVoiceSettings(listener: () => void): () => void;
}

export interface SettingsEnvironment {
  // Null where the page may not use local storage.
  storage(): Storage | null;
  // Where storage events of other documents arrive; null where there are none.
  events(): EventTarget | null;
}

const pageEnvironment: SettingsEnvironment = {
  storage() {
    try {
      return globalThis.localStorage ?? null;
    } catch {
      return null;
    }
  },
  events: () => (typeof window === "undefined" ? null : window),
};

export function createVoiceSettings(
  environment: SettingsEnvironment = pageEnvironment,
): VoiceSettingsStore {
  const listeners = createListeners();
  let loaded: { settings: VoiceSettings; volumes: Volumes } | null = null;

  const read = (key: string): string | null => {
    try {
      return environment.storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  // A full or disabled storage loses the change only for later runs.
  const write = (key: string, value: unknown) => {
    try {
      environment.storage()?.setItem(key, JSON.stringify(value));
    } catch {
      // The in-memory value still applies.
    }
  };
  const parseBoth = () => ({
    settings: parseVoiceSettings(read(SETTINGS_KEY)),
    volumes: parseVolumes(read(VOLUMES_KEY)),
  });

  // What did not change keeps its object, so that readers comparing by identity see no change.
  const onStorage = (event: Event) => {
    const { key } = event as StorageEvent;
    if (key !== null && key !== SETTINGS_KEY && key !== VOLUMES_KEY) return;
    const before = current();
    const after = parseBoth();
    loaded = {
      settings: sameSettings(before.settings, after.settings) ? before.settings : after.settings,
      volumes: sameVolumes(before.volumes, after.volumes) ? before.volumes : after.volumes,
    };
    listeners.notify();
  };

  // Parsed on first use rather than at import, so that merely importing touches no storage.
  const current = () => {
    if (!loaded) {
      loaded = parseBoth();
      environment.events()?.addEventListener("storage", onStorage);
    }
    return loaded;
  };

  return {
    voiceSettings: () => current().settings,
    saveVoiceSettings(fields) {
      const state = current();
      const settings = { ...state.settings, ...fields };
      loaded = { ...state, settings };
      write(SETTINGS_KEY, settings);
      listeners.notify();
    },
    volumeOf: (userId) => current().volumes.get(userId) ?? 1,
    setVolume(userId, volume) {
      const state = current();
      const next = normaliseVolume(volume);
      if (next === (state.volumes.get(userId) ?? 1)) return;
      const volumes = new Map(state.volumes);
      if (next === 1) volumes.delete(userId);
      else volumes.set(userId, next);
      loaded = { ...state, volumes };
      write(VOLUMES_KEY, Object.fromEntries(volumes));
      listeners.notify();
    },
    volumes: () => current().volumes,
    subscribeVoiceSettings(listener) {
      current();
      return listeners.subscribe(listener);
    },
  };
}

// The program's one instance.
export const {
  voiceSettings,
  saveVoiceSettings,
  volumeOf,
  setVolume,
  volumes,
  subscribeVoiceSettings,
} = createVoiceSettings();
