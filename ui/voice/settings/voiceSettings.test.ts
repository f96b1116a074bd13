import { describe, expect, it, vi } from "vitest";
import {
  createVoiceSettings,
  defaultVoiceSettings,
  parseVoiceSettings,
  parseVolumes,
  SETTINGS_KEY,
  VOLUMES_KEY,
} from "./voiceSettings";

const long = (length: number) => "x".repeat(length);

describe("parseVoiceSettings", () => {
  it.each([
    { stored: null, expected: {} },
    { stored: "not json", expected: {} },
    { stored: "[1, 2]", expected: {} },
    { stored: '"push-to-talk"', expected: {} },
    { stored: { activationLevel: -80.6 }, expected: { activationLevel: -70 } },
    { stored: { activationLevel: -33.5 }, expected: { activationLevel: -33 } },
    { stored: { activationLevel: 4 }, expected: { activationLevel: 0 } },
    { stored: { activationLevel: "-20" }, expected: {} },
    { stored: { inputMode: "voice-activation" }, expected: { inputMode: "voice-activation" } },
    { stored: { inputMode: "always" }, expected: {} },
    { stored: { pushToTalkKey: "F13" }, expected: { pushToTalkKey: "F13" } },
    { stored: { pushToTalkKey: `K${long(31)}` }, expected: { pushToTalkKey: `K${long(31)}` } },
    { stored: { pushToTalkKey: `K${long(32)}` }, expected: {} },
    { stored: { pushToTalkKey: "5Key" }, expected: {} },
    { stored: { pushToTalkKey: "Key V" }, expected: {} },
    { stored: { echoCancellation: false }, expected: { echoCancellation: false } },
    { stored: { echoCancellation: "false" }, expected: {} },
    { stored: { noiseSuppression: "standard" }, expected: { noiseSuppression: "standard" } },
    { stored: { noiseSuppression: "strong" }, expected: {} },
    {
      stored: { microphone: { id: "mic-1", label: "Headset" } },
      expected: { microphone: { id: "mic-1", label: "Headset" } },
    },
    {
      stored: { microphone: { id: "mic-1", label: 7 } },
      expected: { microphone: { id: "mic-1", label: "" } },
    },
    {
      stored: { microphone: { id: long(256) } },
      expected: { microphone: { id: long(256), label: "" } },
    },
    { stored: { microphone: { id: long(257), label: "Headset" } }, expected: {} },
    { stored: { speaker: { id: long(300), label: "Speakers" } }, expected: {} },
    { stored: { speaker: { id: "", label: "Speakers" } }, expected: {} },
    { stored: { speaker: "spk-1" }, expected: {} },
    {
      stored: { speaker: { id: "spk-1", label: long(300) } },
      expected: { speaker: { id: "spk-1", label: long(256) } },
    },
    // Limits count code points: 256 emoji are 512 UTF-16 units and still fit.
    {
      stored: { speaker: { id: "🔊".repeat(256), label: "🔊".repeat(300) } },
      expected: { speaker: { id: "🔊".repeat(256), label: "🔊".repeat(256) } },
    },
    {
      stored: { activationLevel: "loud", pushToTalkKey: "KeyB", inputMode: 3 },
      expected: { pushToTalkKey: "KeyB" },
    },
  ])("reads $stored", ({ stored, expected }) => {
    const text = typeof stored === "string" || stored === null ? stored : JSON.stringify(stored);
    expect(parseVoiceSettings(text)).toEqual({ ...defaultVoiceSettings, ...expected });
  });
});

describe("parseVolumes", () => {
  it.each([
    { stored: { a: 0.333, b: 1, c: 7 }, expected: [["a", 0.33]] },
    {
      stored: { a: -2, b: 0.005, c: "0.5", d: null },
      expected: [
        ["a", 0],
        ["b", 0.01],
      ],
    },
    { stored: { [long(64)]: 0.5, [long(65)]: 0.5 }, expected: [[long(64), 0.5]] },
    // An id that names the prototype is an entry like any other.
    { stored: '{"__proto__": 0.25}', expected: [["__proto__", 0.25]] },
    { stored: "[0.5]", expected: [] },
    { stored: "{", expected: [] },
  ])("reads $stored", ({ stored, expected }) => {
    const text = typeof stored === "string" ? stored : JSON.stringify(stored);
    expect([...parseVolumes(text)]).toEqual(expected);
  });
});

// Local storage of one origin, and the window its other documents' changes arrive at.
function fakePage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  let failing = false;
  const storage = {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (failing) throw new DOMException("full", "QuotaExceededError");
      items.set(key, value);
    },
  } as Storage;
  const events = new EventTarget();
  const changeElsewhere = (key: string | null, value?: string) => {
    if (key === null) items.clear();
    else if (value !== undefined) items.set(key, value);
    events.dispatchEvent(Object.assign(new Event("storage"), { key }));
  };
  const store = createVoiceSettings({ storage: () => storage, events: () => events });
  return {
    store,
    items,
    changeElsewhere,
    fail: () => {
      failing = true;
    },
  };
}

describe("the voice settings store", () => {
  it("merges a save into the settings, writes the whole object and notifies", () => {
    const { store, items } = fakePage({ [SETTINGS_KEY]: '{"pushToTalkKey":"KeyB"}' });
    const listener = vi.fn();
    store.subscribeVoiceSettings(listener);
    store.saveVoiceSettings({ inputMode: "voice-activation" });
    const expected = {
      ...defaultVoiceSettings,
      pushToTalkKey: "KeyB",
      inputMode: "voice-activation",
    };
    expect(store.voiceSettings()).toEqual(expected);
    expect(JSON.parse(items.get(SETTINGS_KEY)!)).toEqual(expected);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("keeps a change in memory when storage refuses the write", () => {
    const { store, fail } = fakePage();
    fail();
    store.saveVoiceSettings({ activationLevel: -20 });
    store.setVolume("u1", 0.4);
    expect(store.voiceSettings().activationLevel).toBe(-20);
    expect(store.volumeOf("u1")).toBe(0.4);
  });

  it("sets, normalises and removes volumes, writing and notifying only on a change", () => {
    const { store, items } = fakePage({ [VOLUMES_KEY]: '{"u1":0.333,"u2":1,"u3":7}' });
    expect([store.volumeOf("u1"), store.volumeOf("u2"), store.volumeOf("u3")]).toEqual([
      0.33, 1, 1,
    ]);
    const listener = vi.fn();
    store.subscribeVoiceSettings(listener);
    const before = store.volumes();

    store.setVolume("u1", 0.331);
    expect(listener).not.toHaveBeenCalled();
    expect(store.volumes()).toBe(before);

    store.setVolume("u2", 0.5);
    expect(JSON.parse(items.get(VOLUMES_KEY)!)).toEqual({ u1: 0.33, u2: 0.5 });
    store.setVolume("u1", 1);
    expect(JSON.parse(items.get(VOLUMES_KEY)!)).toEqual({ u2: 0.5 });
    store.setVolume("u2", Number.NaN);
    expect(JSON.parse(items.get(VOLUMES_KEY)!)).toEqual({});
    expect(listener).toHaveBeenCalledTimes(3);
    expect(store.volumes()).not.toBe(before);
  });

  it.each([
    {
      key: SETTINGS_KEY,
      value: '{"inputMode":"voice-activation"}',
      inputMode: "voice-activation",
      u1: 0.2,
    },
    { key: VOLUMES_KEY, value: '{"u1":0.7}', inputMode: "push-to-talk", u1: 0.7 },
    { key: null, value: undefined, inputMode: "push-to-talk", u1: 1 },
  ])("reads both keys again after a storage event for $key", ({ key, value, inputMode, u1 }) => {
    const { store, changeElsewhere } = fakePage({ [VOLUMES_KEY]: '{"u1":0.2}' });
    const listener = vi.fn();
    store.subscribeVoiceSettings(listener);
    changeElsewhere(key, value);
    expect(store.voiceSettings().inputMode).toBe(inputMode);
    expect(store.volumeOf("u1")).toBe(u1);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("keeps the object of what a storage event left as it was", () => {
    const { store, changeElsewhere } = fakePage({ [VOLUMES_KEY]: '{"u1":0.2}' });
    const settings = store.voiceSettings();
    const volumes = store.volumes();
    changeElsewhere(VOLUMES_KEY, '{"u1":0.3}');
    expect(store.voiceSettings()).toBe(settings);
    expect(store.volumes()).not.toBe(volumes);
    const changed = store.volumes();
    changeElsewhere(SETTINGS_KEY, '{"inputMode":"voice-activation"}');
    expect(store.volumes()).toBe(changed);
    expect(store.voiceSettings()).not.toBe(settings);
  });

  it("ignores storage events for other keys", () => {
    const { store, changeElsewhere } = fakePage();
    const listener = vi.fn();
    store.subscribeVoiceSettings(listener);
    const settings = store.voiceSettings();
    changeElsewhere("quib.theme", "light");
    expect(listener).not.toHaveBeenCalled();
    expect(store.voiceSettings()).toBe(settings);
  });
});
