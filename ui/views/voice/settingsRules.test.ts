import { describe, expect, it } from "vitest";
import type { DeviceRecord } from "../../voice/settings/devices";
import { deviceSelect, labelsHidden, pickedDevice, testFailureText } from "./settingsRules";

const device = (id: string, label = "", groupId = ""): DeviceRecord => ({ id, label, groupId });

const headset = device("hs", "Headset", "g1");
const webcam = device("cam", "Webcam", "g2");
const defaultHeadset = device("default", "Default - Headset", "g1");
const communications = device("communications", "Communications - Webcam", "g2");

describe("the device select", () => {
  const named = [defaultHeadset, communications, headset, webcam];
  it.each([
    {
      case: "no choice: the default names the real device behind the virtual entry",
      choice: null,
      list: named,
      options: [
        ["", "System default (Headset)"],
        ["hs", "Headset"],
        ["cam", "Webcam"],
      ],
      value: "",
    },
    {
      case: "labels hidden: devices are counted among the real ones only",
      choice: null,
      list: [device("default"), device("m1"), device("m2")],
      options: [
        ["", "System default"],
        ["m1", "Microphone 1"],
        ["m2", "Microphone 2"],
      ],
      value: "",
    },
    {
      case: "a device back under a new id is selected by its label",
      choice: { id: "old-cam", label: "Webcam" },
      list: named,
      options: [
        ["", "System default (Headset)"],
        ["hs", "Headset"],
        ["cam", "Webcam"],
      ],
      value: "cam",
    },
    {
      case: "a missing choice stays listed and selected",
      choice: { id: "usb", label: "USB Mic" },
      list: [headset],
      options: [
        ["", "System default (Headset)"],
        ["hs", "Headset"],
        ["usb", "USB Mic (not connected)"],
      ],
      value: "usb",
    },
    {
      case: "a missing choice without a label is named by the noun",
      choice: { id: "usb", label: "" },
      list: [],
      options: [
        ["", "System default"],
        ["usb", "Microphone (not connected)"],
      ],
      value: "usb",
    },
  ])("$case", ({ choice, list, options, value }) => {
    const select = deviceSelect("Microphone", choice, list);
    expect(select.options.map((option) => [option.value, option.label])).toEqual(options);
    expect(select.value).toBe(value);
  });

  it.each([
    { case: "the default option clears the choice", value: "", expected: null },
    {
      case: "a device is chosen by id and label",
      value: "cam",
      expected: { id: "cam", label: "Webcam" },
    },
    // The missing device's own option: its stored label must survive a re-pick.
    {
      case: "the missing device keeps the choice",
      value: "usb",
      expected: { id: "usb", label: "USB Mic" },
    },
  ])("$case", ({ value, expected }) => {
    expect(pickedDevice(value, { id: "usb", label: "USB Mic" }, [headset, webcam])).toEqual(
      expected,
    );
  });

  it.each([
    { list: [device(""), device("")], hidden: true },
    { list: [device("default"), device("m1", "Mic")], hidden: false },
  ])("labels are hidden: $hidden", ({ list, hidden }) => {
    expect(labelsHidden(list)).toBe(hidden);
  });
});

describe("the microphone test failure", () => {
  it.each([
    [
      "NotAllowedError",
      "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings.",
    ],
    ["NotFoundError", "No microphone was found. Connect one, then test again."],
    ["NotReadableError", "Your microphone does not work, or another app holds it."],
    ["OverconstrainedError", "The microphone could not be tested."],
  ])("%s", (name, text) => {
    expect(testFailureText(new DOMException("x", name))).toBe(text);
  });

  it("names nothing it does not know", () => {
    expect(testFailureText("NotAllowedError")).toBe("The microphone could not be tested.");
  });
});
