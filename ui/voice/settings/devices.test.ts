import { describe, expect, it, vi } from "vitest";
import {
  createDeviceStore,
  lostDevice,
  lostDeviceText,
  matchDevice,
  noDevices,
  realDeviceOf,
  resolveDeviceId,
  type DeviceRecord,
} from "./devices";

const device = (id: string, label = "", groupId = ""): DeviceRecord => ({ id, label, groupId });

const headset = device("hs", "Headset", "g1");
const webcam = device("cam", "Webcam", "g2");
const defaultHeadset = device("default", "Default - Headset", "g1");
// What the webview lists before the user allowed the microphone.
const unlabelled = [device(""), device("")];

describe("matchDevice and resolveDeviceId", () => {
  const list = [defaultHeadset, headset, webcam];
  it.each([
    { choice: null, list, match: null, resolved: "default" },
    { choice: { id: "cam", label: "" }, list, match: webcam, resolved: "cam" },
    // Back under a new id: found by label.
    { choice: { id: "old-cam", label: "Webcam" }, list, match: webcam, resolved: "cam" },
    { choice: { id: "old-cam", label: "" }, list, match: null, resolved: "default" },
    // A virtual device is never the match, even by id or label.
    {
      choice: { id: "default", label: "Default - Headset" },
      list,
      match: null,
      resolved: "default",
    },
    { choice: { id: "gone", label: "Gone" }, list: [webcam], match: null, resolved: "cam" },
    { choice: { id: "gone", label: "Gone" }, list: [], match: null, resolved: "gone" },
    { choice: null, list: [], match: null, resolved: null },
    { choice: { id: "gone", label: "" }, list: unlabelled, match: null, resolved: "gone" },
  ])("$choice in $list.length devices", ({ choice, list, match, resolved }) => {
    expect(matchDevice(choice, list)).toEqual(match);
    expect(resolveDeviceId(choice, list)).toBe(resolved);
  });
});

describe("realDeviceOf", () => {
  const headsetMic = device("hs-mic", "Headset Microphone", "g1");
  const headsetOther = device("hs-line", "Line", "g1");
  it.each([
    { id: "cam", list: [defaultHeadset, headset, webcam], expected: webcam },
    { id: "default", list: [defaultHeadset, webcam, headset], expected: headset },
    // Of the group, the one whose label ends the virtual label; else the group's first.
    {
      id: "default",
      list: [device("default", "Default - Headset Microphone", "g1"), headsetOther, headsetMic],
      expected: headsetMic,
    },
    {
      id: "default",
      list: [device("default", "Default", "g1"), headsetOther, headsetMic],
      expected: headsetOther,
    },
    {
      id: "default",
      list: [device("default", "Default", ""), headset],
      expected: device("default", "Default", ""),
    },
    {
      id: "communications",
      list: [device("communications", "Comms", "g9"), headset],
      expected: device("communications", "Comms", "g9"),
    },
    { id: "nowhere", list: [headset], expected: null },
  ])("$id among $list.length", ({ id, list, expected }) => {
    expect(realDeviceOf(id, list)).toEqual(expected);
  });
});

describe("lostDevice and its texts", () => {
  const choice = { id: "hs", label: "Headset" };
  it.each([
    {
      choice,
      before: [headset, webcam],
      after: [webcam],
      report: { lost: "Headset", now: "Webcam" },
    },
    { choice, before: [headset], after: [], report: { lost: "Headset", now: null } },
    { choice, before: [headset, webcam], after: [headset], report: null },
    // A chosen device that is missing falls back to the first; losing that one is reported.
    {
      choice: { id: "gone", label: "Gone" },
      before: [headset, webcam],
      after: [webcam],
      report: { lost: "Headset", now: "Webcam" },
    },
    // Nothing chosen: the default's real device went, and the default now means another one.
    {
      choice: null,
      before: [defaultHeadset, headset, webcam],
      after: [device("default", "Default - Webcam", "g2"), webcam],
      report: { lost: "Headset", now: "Webcam" },
    },
    // Unlabelled devices: the texts name them generically.
    {
      choice: null,
      before: [device("a"), device("b")],
      after: [device("b")],
      report: { lost: "", now: "" },
    },
    { choice: null, before: [], after: [webcam], report: null },
    { choice: null, before: unlabelled, after: [], report: null },
  ])("from $before.length to $after.length devices", ({ choice, before, after, report }) => {
    expect(lostDevice(choice, before, after)).toEqual(report);
  });

  it.each([
    {
      kind: "microphone",
      report: { lost: "Headset", now: null },
      chosen: true,
      text: "Headset was disconnected. Connect a microphone to talk.",
    },
    {
      kind: "microphone",
      report: { lost: "Headset", now: "Webcam" },
      chosen: true,
      text: "Headset was disconnected. Quib uses Webcam until it is back.",
    },
    {
      kind: "microphone",
      report: { lost: "", now: "" },
      chosen: false,
      text: "Your microphone was disconnected. Quib switched to the system default.",
    },
    {
      kind: "speaker",
      report: { lost: "", now: null },
      chosen: false,
      text: "Your speaker was disconnected. Connect a speaker or headset to hear the call.",
    },
    {
      kind: "speaker",
      report: { lost: "Headset", now: "" },
      chosen: true,
      text: "Headset was disconnected. Sound plays on the system default until it is back.",
    },
    {
      kind: "speaker",
      report: { lost: "Headset", now: "Speakers" },
      chosen: false,
      text: "Headset was disconnected. Sound now plays on Speakers.",
    },
  ] as const)("$kind, chosen $chosen, now $report.now", ({ kind, report, chosen, text }) => {
    expect(lostDeviceText(kind, report, chosen)).toBe(text);
  });
});

// The webview's media devices: each enumeration waits until the test answers it.
function fakeMedia() {
  const pending: Array<{
    resolve: (devices: MediaDeviceInfo[]) => void;
    reject: (e: unknown) => void;
  }> = [];
  const media = Object.assign(new EventTarget(), {
    enumerateDevices: vi.fn(
      () => new Promise<MediaDeviceInfo[]>((resolve, reject) => pending.push({ resolve, reject })),
    ),
  });
  const info = (kind: MediaDeviceKind, id: string, label = id) =>
    ({ kind, deviceId: id, label, groupId: "" }) as MediaDeviceInfo;
  const store = createDeviceStore(() => media as unknown as MediaDevices);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { media, pending, info, store, settle };
}

describe("the device store", () => {
  it("lists only while needed, and follows device changes meanwhile", async () => {
    const { media, pending, info, store, settle } = fakeMedia();
    expect(media.enumerateDevices).not.toHaveBeenCalled();
    const release = store.needDeviceLists();
    pending[0]!.resolve([
      info("audioinput", "mic"),
      info("audiooutput", "spk"),
      info("videoinput", "cam"),
    ]);
    await settle();
    expect(store.deviceLists(true)).toEqual({
      microphones: [device("mic", "mic")],
      speakers: [device("spk", "spk")],
    });
    expect(store.deviceLists(false)).toBe(noDevices);

    media.dispatchEvent(new Event("devicechange"));
    expect(pending).toHaveLength(2);
    release();
    expect(store.deviceLists(true)).toBe(noDevices);
    pending[1]!.resolve([info("audioinput", "late")]);
    await settle();
    expect(store.deviceLists(true)).toBe(noDevices);
    media.dispatchEvent(new Event("devicechange"));
    expect(pending).toHaveLength(2);
  });

  it("drops a slow older enumeration when a newer one has answered", async () => {
    const { pending, info, store, settle } = fakeMedia();
    store.needDeviceLists();
    store.refreshDevices();
    pending[1]!.resolve([info("audioinput", "new")]);
    await settle();
    pending[0]!.resolve([info("audioinput", "old")]);
    await settle();
    expect(store.deviceLists(true).microphones).toEqual([device("new", "new")]);
  });

  it("notifies only when a list really changed, and reads a failure as no devices", async () => {
    const { pending, info, store, settle } = fakeMedia();
    const listener = vi.fn();
    store.subscribeDeviceLists(listener);
    store.needDeviceLists();
    pending[0]!.resolve([info("audioinput", "mic")]);
    await settle();
    const lists = store.deviceLists(true);
    store.refreshDevices();
    pending[1]!.resolve([info("audioinput", "mic")]);
    await settle();
    expect(store.deviceLists(true)).toBe(lists);
    expect(listener).toHaveBeenCalledTimes(1);

    store.refreshDevices();
    pending[2]!.reject(new DOMException("nope", "NotAllowedError"));
    await settle();
    expect(store.deviceLists(true)).toEqual(noDevices);
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("lists afresh for each new caller, and keeps listing until the last one lets go", async () => {
    const { pending, info, store, settle } = fakeMedia();
    const first = store.needDeviceLists();
    pending[0]!.resolve([info("audioinput", "")]);
    await settle();
    // Allowed meanwhile: the next caller sees the names.
    const second = store.needDeviceLists();
    expect(pending).toHaveLength(2);
    pending[1]!.resolve([info("audioinput", "mic")]);
    await settle();
    expect(store.deviceLists(true).microphones).toEqual([device("mic", "mic")]);
    first();
    first();
    expect(store.deviceLists(true).microphones).toHaveLength(1);
    second();
    expect(store.deviceLists(true)).toBe(noDevices);
  });
});
