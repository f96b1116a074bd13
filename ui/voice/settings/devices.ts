// The microphones and speakers the webview offers, followed only while someone needs them, and
// the rules that match stored device choices against them.
import { createListeners } from "../../core/stores/store";
import type { DeviceChoice } from "./voiceSettings";

export interface DeviceRecord {
  readonly id: string;
  // Empty until the user has allowed the microphone.
  readonly label: string;
  // The physical device it belongs to; may be empty.
  readonly groupId: string;
}

export interface DeviceLists {
  readonly microphones: readonly DeviceRecord[];
  readonly speakers: readonly DeviceRecord[];
}

export type DeviceKind = "microphone" | "speaker";

// The device that went away and the one that takes over (null when none does).
export interface LostDevice {
  readonly lost: string;
  readonly now: string | null;
}

export const noDevices: DeviceLists = { microphones: [], speakers: [] };

// Ids that stand for the system's default devices rather than for physical ones.
export function isVirtualId(id: string): boolean {
  return id === "default" || id === "communications";
}

function isReal(device: DeviceRecord): boolean {
  return device.id !== "" && !isVirtualId(device.id);
}

export function matchDevice(
  choice: DeviceChoice | null,
  list: readonly DeviceRecord[],
): DeviceRecord | null {
  if (!choice) return null;
  const real = list.filter(isReal);
  return (
    real.find((device) => device.id === choice.id) ??
    (choice.label === "" ? undefined : real.find((device) => device.label === choice.label)) ??
    null
  );
}

// A missing choice, or a chosen device that is gone, falls back to the first listed device.
export function resolveDeviceId(
  choice: DeviceChoice | null,
  list: readonly DeviceRecord[],
): string | null {
  const first = list.find((device) => device.id !== "");
  if (!first) return choice?.id ?? null;
  return (matchDevice(choice, list) ?? first).id;
}

// The device with that id; a virtual one is replaced by the physical device it stands for, found
// by group and by the end of its label ("Default - Headset" ends with "Headset").
export function realDeviceOf(id: string, list: readonly DeviceRecord[]): DeviceRecord | null {
  const device = list.find((entry) => entry.id === id);
  if (!device || !isVirtualId(device.id) || device.groupId === "") return device ?? null;
  const group = list.filter((entry) => isReal(entry) && entry.groupId === device.groupId);
  return (
    group.find((entry) => entry.label !== "" && device.label.endsWith(entry.label)) ??
    group[0] ??
    device
  );
}

function deviceInUse(choice: DeviceChoice | null, list: readonly DeviceRecord[]) {
  const id = resolveDeviceId(choice, list);
  return id === null ? null : realDeviceOf(id, list);
}

export function lostDevice(
  choice: DeviceChoice | null,
  before: readonly DeviceRecord[],
  after: readonly DeviceRecord[],
): LostDevice | null {
  const was = deviceInUse(choice, before);
  if (!was || was.id === "" || after.some((device) => device.id === was.id)) return null;
  const now = deviceInUse(choice, after);
  return { lost: was.label, now: now && now.id !== "" ? now.label : null };
}

export function lostDeviceText(kind: DeviceKind, report: LostDevice, chosen: boolean): string {
  const microphone = kind === "microphone";
  const lost = report.lost || (microphone ? "Your microphone" : "Your speaker");
  const gone = `${lost} was disconnected.`;
  if (report.now === null) {
    return microphone
      ? `${gone} Connect a microphone to talk.`
      : `${gone} Connect a speaker or headset to hear the call.`;
  }
  const now = report.now || "the system default";
  if (microphone) {
    return chosen
      ? `${gone} Quib uses ${now} until it is back.`
      : `${gone} Quib switched to ${now}.`;
  }
  return chosen
    ? `${gone} Sound plays on ${now} until it is back.`
    : `${gone} Sound now plays on ${now}.`;
}

function sameList(a: readonly DeviceRecord[], b: readonly DeviceRecord[]): boolean {
  return (
    a.length === b.length &&
    a.every((device, i) => {
      const other = b[i];
      return (
        other !== undefined &&
        device.id === other.id &&
        device.label === other.label &&
        device.groupId === other.groupId
      );
    })
  );
}

function record({ deviceId, label, groupId }: MediaDeviceInfo): DeviceRecord {
  return { id: deviceId, label, groupId };
}

// A failure, also a synchronous one, lists nothing.
function listDevices(devices: MediaDevices | undefined): Promise<MediaDeviceInfo[]> {
  try {
    return devices ? devices.enumerateDevices().catch(() => []) : Promise.resolve([]);
  } catch {
    return Promise.resolve([]);
  }
}

export interface DeviceStore {
  // The current lists while needed, else both empty.
  deviceLists(needed: boolean): DeviceLists;
  // Keeps the lists current until the returned release is called.
  needDeviceLists(): () => void;
  refreshDevices(): void;
  subscribeDeviceLists(listener: () => void): () => void;
}

// `media` gives the webview's media devices, or none where the page has no access to them.
export function createDeviceStore(
  media: () => MediaDevices | undefined = () => globalThis.navigator?.mediaDevices,
): DeviceStore {
  const listeners = createListeners();
  let lists = noDevices;
  let needs = 0;
  // Each enumeration takes a number; only the newest may set the lists.
  let enumeration = 0;

  const replace = (next: DeviceLists) => {
    if (next === lists) return;
    lists = next;
    listeners.notify();
  };

  const refreshDevices = () => {
    if (needs === 0) return;
    const number = ++enumeration;
    listDevices(media()).then((found) => {
      if (number !== enumeration || needs === 0) return;
      const microphones = found.filter((d) => d.kind === "audioinput").map(record);
      const speakers = found.filter((d) => d.kind === "audiooutput").map(record);
      if (sameList(microphones, lists.microphones) && sameList(speakers, lists.speakers)) return;
      replace({ microphones, speakers });
    });
  };

  return {
    deviceLists: (needed) => (needed ? lists : noDevices),
    // Each new need lists afresh: the page may have been allowed the microphone meanwhile, which
    // names the devices without a device change.
    needDeviceLists() {
      needs += 1;
      if (needs === 1) media()?.addEventListener("devicechange", refreshDevices);
      refreshDevices();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        needs -= 1;
        if (needs > 0) return;
        media()?.removeEventListener("devicechange", refreshDevices);
        enumeration += 1;
        replace(noDevices);
      };
    },
    refreshDevices,
    subscribeDeviceLists: listeners.subscribe,
  };
}

// The program's one instance.
export const { deviceLists, needDeviceLists, refreshDevices, subscribeDeviceLists } =
  createDeviceStore();
