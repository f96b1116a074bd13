// What the voice settings dialog shows for the device lists and for a failed microphone test.
import type { SelectOption } from "../../kit";
import { microphonePermissionText } from "../../voice/noiseSuppression";
import {
  isVirtualId,
  matchDevice,
  realDeviceOf,
  resolveDeviceId,
  type DeviceRecord,
} from "../../voice/settings/devices";
import type { DeviceChoice } from "../../voice/settings/voiceSettings";

export interface DeviceSelect {
  readonly options: readonly SelectOption[];
  // The empty value stands for no choice: the system default.
  readonly value: string;
}

// The default option names the device behind it; unnamed devices are counted ("Microphone 2"),
// and a stored choice that is missing stays listed so that the select still shows it.
export function deviceSelect(
  noun: string,
  choice: DeviceChoice | null,
  list: readonly DeviceRecord[],
): DeviceSelect {
  const defaultId = resolveDeviceId(null, list);
  const behindDefault = defaultId === null ? null : realDeviceOf(defaultId, list);
  const options: SelectOption[] = [
    {
      value: "",
      label: behindDefault?.label ? `System default (${behindDefault.label})` : "System default",
    },
  ];
  list
    .filter((device) => device.id !== "" && !isVirtualId(device.id))
    .forEach((device, index) =>
      options.push({ value: device.id, label: device.label || `${noun} ${index + 1}` }),
    );
  const matched = matchDevice(choice, list);
  if (choice && !matched) {
    options.push({ value: choice.id, label: `${choice.label || noun} (not connected)` });
  }
  return { options, value: matched?.id ?? choice?.id ?? "" };
}

// The choice a picked option stands for; the missing device's own option keeps the choice.
export function pickedDevice(
  value: string,
  choice: DeviceChoice | null,
  list: readonly DeviceRecord[],
): DeviceChoice | null {
  if (value === "") return null;
  const device = list.find((entry) => entry.id === value);
  return device ? { id: device.id, label: device.label } : choice;
}

// The webview hides labels until the microphone is allowed.
export function labelsHidden(list: readonly DeviceRecord[]): boolean {
  return list.every((device) => device.label === "");
}

export function testFailureText(error: unknown): string {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  switch (name) {
    case "NotAllowedError":
      return microphonePermissionText();
    case "NotFoundError":
      return "No microphone was found. Connect one, then test again.";
    case "NotReadableError":
      return "Your microphone does not work, or another app holds it.";
    default:
      return "The microphone could not be tested.";
  }
}
