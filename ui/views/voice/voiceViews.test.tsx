// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Room } from "../../core/channels/records";
import { openApp, spoken } from "../../test/app";
import { standInForModalDialogs } from "../../test/dialogElement";
import { fakeService, refusal } from "../../test/fakeService";
import { fixMediaQueries } from "../../test/mediaQueries";
import { reachSession } from "../../test/session";
import type { CallCallbacks, CallHandle, Peer } from "../../voice/engine/loadCallEngine";
import {
  defaultVoiceSettings,
  saveVoiceSettings,
  VOLUMES_KEY,
} from "../../voice/settings/voiceSettings";

// The real session, stores, voice session and views against a fake service. The call engine needs
// WebRTC, which jsdom lacks: a stand-in takes the joins, and the test plays the media server.
const engine = vi.hoisted(() => ({
  joins: [] as Array<{ callbacks: CallCallbacks; connect(): void }>,
  left: 0,
}));

vi.mock("../../voice/engine/loadCallEngine", () => ({
  loadCallEngine: async () => ({
    joinCall: (_credential: unknown, _options: unknown, callbacks: CallCallbacks) =>
      new Promise<CallHandle>((resolve) => {
        const handle: CallHandle = {
          setTalking() {},
          setDeafened() {},
          setBlocked() {},
          setMicrophone: async () => {},
          setSpeaker: async () => {},
          setEchoCancellation: async () => {},
          setNoiseSuppression: async () => {},
          setVolumes() {},
          setActivationLevel() {},
          micLevel: () => -60,
          sentLevel: () => -60,
          leave: async () => {
            engine.left += 1;
          },
        };
        engine.joins.push({ callbacks, connect: () => resolve(handle) });
      }),
  }),
}));

const ada = { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false };
const bo = { id: "u2", username: "bo", nickname: "Bo B.", avatarUrl: null, deleted: false };
const cy = { id: "u3", username: "cy", nickname: null, avatarUrl: null, deleted: false };
const channel = { id: "c1", name: "Crew" };
const lounge: Room = { id: "v1", channelId: "c1", kind: "voice", name: "Lounge" };
const credential = { url: "wss://media.example", token: "t" };
const incomingFromBo = {
  id: "d1",
  user: bo,
  direction: "incoming",
  startedAt: new Date().toISOString(),
  ringUntil: new Date(Date.now() + 60_000).toISOString(),
  answeredAt: null,
};

let service = fakeService({ email: true });
standInForModalDialogs();

beforeAll(async () => {
  vi.stubGlobal("fetch", service.fetch);
  await reachSession(service, { status: "signed-in", user: ada });
  vi.unstubAllGlobals();
});

interface World {
  inCall?: string[];
  directCalls?: unknown[];
}

function serve({ inCall = [], directCalls = [] }: World = {}) {
  service = fakeService({ email: true });
  service.always("POST /api/realtime/tickets", new Promise<never>(() => {}));
  service.always("GET /api/channels", { status: 200, body: { channels: [channel] } });
  service.always("GET /api/channels/c1/rooms", { status: 200, body: { rooms: [lounge] } });
  service.always("GET /api/channels/c1/members", {
    status: 200,
    body: {
      members: [
        { user: ada, role: "admin" },
        { user: bo, role: "member" },
        { user: cy, role: "member" },
      ],
    },
  });
  service.always("GET /api/calls", {
    status: 200,
    body: { calls: inCall.length ? [{ roomId: "v1", channelId: "c1", userIds: inCall }] : [] },
  });
  service.always("GET /api/direct-calls", { status: 200, body: { calls: directCalls } });
  service.always("GET /api/blocks", { status: 200, body: { blocks: [{ user: cy }] } });
  service.always("GET /api/friends", { status: 200, body: { friends: [], requests: [] } });
  service.always("GET /api/unread", { status: 200, body: { rooms: [] } });
  service.always("GET /api/presence", { status: 200, body: { online: [] } });
  service.always("POST /api/channels/c1/rooms/v1/call", { status: 200, body: credential });
  vi.stubGlobal("fetch", service.fetch);
}

beforeEach(() => {
  serve();
  engine.joins = [];
  engine.left = 0;
  fixMediaQueries((query) => query.includes("min-width"));
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

const dock = () => screen.getByRole("contentinfo", { name: "Voice controls" });
const main = () => screen.getByRole("main");
const politeLine = () => dock().querySelector("[aria-live='polite']")!.textContent;
const assertiveLine = () => dock().querySelector("[aria-live='assertive']")!.textContent;
const placeLine = () => dock().querySelector("[data-status]");
// The room view's tiles; the sidebar lists the same people under the room's row.
const tile = (name: string) => {
  const found = within(within(main()).getByRole("list", { name: "In Lounge" }))
    .getAllByRole("listitem")
    .find((item) => spoken(item).startsWith(name));
  if (!found) throw new Error(`no tile for ${name}`);
  return found;
};

const peers: Peer[] = [
  { id: "u1", name: "ada", self: true },
  { id: "u2", name: "bo", self: false },
  { id: "u3", name: "cy", self: false },
];

// Joins Lounge from its view; the media server lets the user in with Bo and Cy (blocked).
async function joinLounge() {
  fireEvent.click(await screen.findByRole("button", { name: "Join voice room" }));
  await waitFor(() => expect(engine.joins).toHaveLength(1));
  const { callbacks, connect } = engine.joins[0]!;
  await act(async () => connect());
  act(() => callbacks.onPeers(peers));
  return callbacks;
}

async function speak(callbacks: CallCallbacks, ...ids: string[]) {
  act(() => callbacks.onSpeaking(new Set(ids)));
  // The speaking set applies the newest offer on the next display frame.
  await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(null))));
}

describe("the voice dock", () => {
  it("shows a user who is not in voice", async () => {
    openApp("/channels/c1/voice/v1");
    await screen.findByRole("button", { name: "Join voice room" });
    expect(dock().textContent).toContain("Not in voiceJoin a voice room or call a friend");
    expect(dock().getAttribute("data-region")).not.toBeNull();
    expect(within(dock()).getByText("Push-to-talk").dataset.state).toBe("idle");
    expect(within(dock()).queryByRole("button", { name: /Leave|Hang up|Cancel/ })).toBeNull();
    expect(politeLine()).toBe("");
  });

  it("follows a room call from joining through talking, muting and reconnecting to leaving", async () => {
    openApp("/channels/c1/voice/v1");
    fireEvent.click(await screen.findByRole("button", { name: "Join voice room" }));
    await waitFor(() => expect(placeLine()?.textContent).toBe("Joining…"));
    expect(politeLine()).toBe("Joining Lounge");
    await waitFor(() => expect(engine.joins).toHaveLength(1));
    const { callbacks, connect } = engine.joins[0]!;
    await act(async () => connect());
    act(() => callbacks.onPeers(peers));

    expect(placeLine()?.textContent).toBe("Crew");
    expect(politeLine()).toBe("Connected to Lounge");
    expect(
      within(dock())
        .getByRole("link", { name: /Lounge/ })
        .getAttribute("href"),
    ).toBe("/channels/c1/voice/v1");
    const people = within(dock()).getByRole("list", { name: "3 in Lounge" });
    expect(within(people).getAllByRole("listitem").map(spoken)).toEqual([
      "ada (you)",
      "Bo B.",
      "cy (blocked)",
    ]);
    expect(within(dock()).getByText("Hold V · works while Quib's window has focus")).toBeTruthy();
    expect(
      within(dock()).getByRole("button", { name: "Push-to-talk key V. Change key" }).title,
    ).toBe("Change push-to-talk key");

    act(() => void fireEvent.keyDown(window, { code: "KeyV", key: "v" }));
    expect(dock().dataset.transmitting).toBe("true");
    expect(within(dock()).getByText("Transmitting").dataset.state).toBe("transmitting");
    expect(within(dock()).getByText("Release V to stop")).toBeTruthy();
    fireEvent.click(within(dock()).getByRole("button", { name: "Mute microphone" }));
    expect(dock().dataset.transmitting).toBeUndefined();
    expect(within(dock()).getByText("Microphone muted").dataset.state).toBe("muted");
    expect(
      within(dock()).getByRole("button", { name: "Mute microphone" }).getAttribute("aria-pressed"),
    ).toBe("true");
    fireEvent.keyUp(window, { code: "KeyV", key: "v" });

    act(() => callbacks.onReconnecting(true));
    expect(placeLine()?.textContent).toBe("Reconnecting…");
    expect(placeLine()?.getAttribute("data-status")).toBe("reconnecting");
    expect(politeLine()).toBe("Connection to Lounge lost, reconnecting");

    fireEvent.click(within(dock()).getByRole("button", { name: "Leave voice room" }));
    await waitFor(() => expect(dock().textContent).toContain("Not in voice"));
    expect(engine.left).toBe(1);
  });

  it("marks who speaks in the people strip, never a blocked person", async () => {
    openApp("/channels/c1/voice/v1");
    const callbacks = await joinLounge();
    await speak(callbacks, "u2", "u3");
    const items = within(within(dock()).getByRole("list", { name: "3 in Lounge" })).getAllByRole(
      "listitem",
    );
    expect(items.map((item) => item.dataset.speaking)).toEqual(["false", "true", "false"]);
  });

  it("in voice activation shows no key, and the activation meter in place of the hint in a call", async () => {
    saveVoiceSettings({ inputMode: "voice-activation" });
    try {
      openApp("/channels/c1/voice/v1");
      await screen.findByRole("button", { name: "Join voice room" });
      expect(within(dock()).getByText("Voice activation").dataset.state).toBe("idle");
      expect(within(dock()).getByText("Works while a game has focus")).toBeTruthy();
      expect(within(dock()).queryByRole("button", { name: /^Push-to-talk key/ })).toBeNull();

      const callbacks = await joinLounge();
      expect(
        within(dock()).getByText("Your voice opens the microphone when it is loud enough."),
      ).toBeTruthy();
      expect(within(dock()).queryByText("Works while a game has focus")).toBeNull();
      act(() => callbacks.onVoice(true));
      expect(dock().dataset.transmitting).toBe("true");
      expect(within(dock()).getByText("Transmitting").dataset.state).toBe("transmitting");
    } finally {
      saveVoiceSettings({ inputMode: "push-to-talk" });
    }
  });

  it("offers an incoming call, with what answering leaves, and answers it", async () => {
    serve({ directCalls: [incomingFromBo] });
    service.answer("POST /api/direct-calls/u2/answer", {
      status: 200,
      body: { ...credential, call: { ...incomingFromBo, answeredAt: new Date().toISOString() } },
    });
    openApp("/channels/c1/voice/v1");
    const strip = await screen.findByRole("group", { name: "Incoming call from Bo B." });
    expect(strip.textContent).toContain("Bo B. is callingIncoming call");
    expect(assertiveLine()).toBe("Bo B. is calling");
    await joinLounge();
    expect(strip.textContent).toContain("Answering leaves Lounge");
    expect(within(strip).getByRole("button", { name: "Decline the call from Bo B." })).toBeTruthy();

    fireEvent.click(within(strip).getByRole("button", { name: "Answer the call from Bo B." }));
    await waitFor(() => expect(engine.joins).toHaveLength(2));
    await act(async () => engine.joins[1]!.connect());
    await waitFor(() => expect(placeLine()?.textContent).toBe("Direct call"));
    expect(screen.queryByRole("group", { name: "Incoming call from Bo B." })).toBeNull();
    expect(politeLine()).toBe("In a call with Bo B.");
    expect(
      within(dock())
        .getByRole("link", { name: /Bo B\./ })
        .getAttribute("href"),
    ).toBe("/direct/u2");
    expect(
      within(dock()).getByRole("button", { name: "Hang up the call with Bo B." }),
    ).toBeTruthy();
  });

  it("shows a failed join as a notice until it is dismissed", async () => {
    service.answer("POST /api/channels/c1/rooms/v1/call", refusal(403, "forbidden"));
    openApp("/channels/c1/voice/v1");
    fireEvent.click(await screen.findByRole("button", { name: "Join voice room" }));
    const alert = await within(dock()).findByRole("alert");
    expect(alert.textContent).not.toBe("");
    fireEvent.click(within(dock()).getByRole("button", { name: "Dismiss" }));
    expect(within(dock()).queryByRole("alert")).toBeNull();
    expect(dock().textContent).toContain("Not in voice");
  });

  it("stores the noise suppression mode chosen in its menu", async () => {
    openApp("/channels/c1/voice/v1");
    await screen.findByRole("button", { name: "Join voice room" });
    fireEvent.click(within(dock()).getByRole("button", { name: "Noise suppression: Basic" }));
    const menu = screen.getByRole("menu", { name: "Noise suppression" });
    const options = within(menu).getAllByRole("menuitemradio");
    expect(options.map((option) => option.getAttribute("aria-checked"))).toEqual([
      "false",
      "true",
      "false",
    ]);
    fireEvent.click(options[2]!);
    expect(JSON.parse(localStorage.getItem("quib.voice")!).noiseSuppression).toBe("standard");
    expect(within(dock()).getByRole("button", { name: /^Noise suppression: / })).toBeTruthy();
    expect(within(dock()).queryByRole("button", { name: "Noise suppression: Basic" })).toBeNull();
  });
});

describe("the voice room view", () => {
  it("invites to an empty room", async () => {
    openApp("/channels/c1/voice/v1");
    const empty = await screen.findByRole("heading", { name: "Nobody is here yet" });
    expect(empty.parentElement?.textContent).toContain(
      "Join to start the call. Members of Crew see that you are here.",
    );
    expect(within(main()).getByText("Hold V to talk while Quib's window has focus.")).toBeTruthy();
  });

  it("shows who is in a call the user is not in, without volumes or speaking marks", async () => {
    serve({ inCall: ["u2", "u9"] });
    openApp("/channels/c1/voice/v1");
    const bo = await waitFor(() => tile("Bo B."));
    expect(within(main()).getByText("1 in the call")).toBeTruthy();
    expect(bo.dataset.speaking).toBeUndefined();
    expect(within(bo).queryByRole("slider")).toBeNull();
  });

  it("joins, then shows Leave and the tiles with volumes for everyone but the user and the blocked", async () => {
    openApp("/channels/c1/voice/v1");
    fireEvent.click(await screen.findByRole("button", { name: "Join voice room" }));
    const joining = await within(main()).findByRole("button", { name: "Joining…" });
    expect((joining as HTMLButtonElement).disabled).toBe(true);
    expect(within(main()).queryByText("Nobody is here yet")).toBeNull();

    await waitFor(() => expect(engine.joins).toHaveLength(1));
    const { callbacks, connect } = engine.joins[0]!;
    await act(async () => connect());
    act(() => callbacks.onPeers(peers));
    expect(within(main()).getByRole("button", { name: "Leave" })).toBeTruthy();
    expect(within(main()).getByText("3 in the call")).toBeTruthy();
    expect(within(tile("ada")).getByText("(you)", { exact: false })).toBeTruthy();
    expect(within(tile("ada")).queryByRole("slider")).toBeNull();
    expect(within(tile("Bo B.")).getByRole("slider", { name: "Volume of Bo B." })).toBeTruthy();
    const cy = tile("cy");
    expect(cy.dataset.blocked).toBe("true");
    expect(cy.textContent).toContain(" Blocked, not heard");
    expect(within(cy).queryByRole("slider")).toBeNull();

    await speak(callbacks, "u2", "u3");
    expect(tile("Bo B.").dataset.speaking).toBe("true");
    expect(tile("cy").dataset.speaking).toBe("false");

    fireEvent.click(within(dock()).getByRole("button", { name: "Mute microphone" }));
    expect(within(tile("ada")).getByRole("img", { name: "Muted" })).toBeTruthy();
  });

  it("stores a person's volume, and at 100 % removes the entry and still reads 100 %", async () => {
    openApp("/channels/c1/voice/v1");
    await joinLounge();
    const slider = () => within(tile("Bo B.")).getByRole("slider", { name: "Volume of Bo B." });
    expect(slider().getAttribute("aria-valuetext")).toBe("100%");
    fireEvent.change(slider(), { target: { value: "40" } });
    expect(JSON.parse(localStorage.getItem(VOLUMES_KEY)!)).toEqual({ u2: 0.4 });
    expect(slider().getAttribute("aria-valuetext")).toBe("40%");
    fireEvent.change(slider(), { target: { value: "100" } });
    expect(JSON.parse(localStorage.getItem(VOLUMES_KEY)!)).toEqual({});
    expect((slider() as HTMLInputElement).value).toBe("100");
    expect(tile("Bo B.").textContent).toContain("100%");
  });

  it("sends the user to the channel when the room is not there", async () => {
    const router = openApp("/channels/c1/voice/gone");
    await waitFor(() => expect(router.state.location.pathname).toBe("/channels/c1/voice/v1"));
  });
});

describe("the voice settings dialog", () => {
  // The settings store keeps its values in memory past the storage being cleared, so earlier
  // tests leave theirs behind.
  const reset = () => saveVoiceSettings(defaultVoiceSettings);
  beforeEach(reset);
  afterEach(reset);
  const dialog = () => screen.getByRole("dialog", { name: "Voice settings" });
  const inDialog = () => within(dialog());
  const checked = (name: string) =>
    (inDialog().getByRole("radio", { name }) as HTMLInputElement).checked;
  const echo = () => inDialog().getByRole("switch", { name: "Echo cancellation" });
  const stored = () => localStorage.getItem("quib.voice");

  async function openFromMenu() {
    fireEvent.click(await screen.findByRole("button", { name: /^Settings/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Voice settings…" }));
    return dialog();
  }

  it("starts from the stored settings each time it opens, and Cancel stores nothing", async () => {
    saveVoiceSettings({
      inputMode: "voice-activation",
      activationLevel: -40,
      echoCancellation: false,
    });
    const before = stored();
    openApp("/channels/c1/voice/v1");
    await openFromMenu();
    expect(checked("Voice activation")).toBe(true);
    const level = inDialog().getByRole("slider", { name: "Activation level" });
    expect((level as HTMLInputElement).value).toBe("-40");
    expect(level.getAttribute("aria-valuetext")).toBe("-40 dB");
    expect(echo().getAttribute("aria-checked")).toBe("false");
    expect(checked("Basic")).toBe(true);

    fireEvent.change(level, { target: { value: "-20" } });
    expect(level.getAttribute("aria-valuetext")).toBe("-20 dB");
    fireEvent.click(echo());
    fireEvent.click(inDialog().getByRole("radio", { name: "Standard" }));
    fireEvent.click(inDialog().getByRole("radio", { name: "Push-to-talk" }));
    expect(inDialog().getByRole("group", { name: "Push-to-talk key" })).toBeTruthy();
    fireEvent.click(inDialog().getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog", { name: "Voice settings" })).toBeNull();
    expect(stored()).toBe(before);

    // Reopened from the dock: the draft of the last opening is gone.
    fireEvent.click(within(dock()).getByRole("button", { name: "Voice settings" }));
    expect(checked("Voice activation")).toBe(true);
    expect(checked("Basic")).toBe(true);
    expect(echo().getAttribute("aria-checked")).toBe("false");
    expect(
      inDialog().getByRole("slider", { name: "Activation level" }).getAttribute("aria-valuetext"),
    ).toBe("-40 dB");
  });

  it("stores the whole draft on Save", async () => {
    saveVoiceSettings({ microphone: { id: "usb", label: "USB Mic" } });
    openApp("/friends");
    await openFromMenu();
    const microphone = inDialog().getByRole("combobox", {
      name: "Microphone",
    }) as HTMLSelectElement;
    expect(microphone.value).toBe("usb");
    expect([...microphone.options].map((option) => option.text)).toEqual([
      "System default",
      "USB Mic (not connected)",
    ]);
    fireEvent.click(inDialog().getByRole("button", { name: "Change push-to-talk key V" }));
    fireEvent.keyDown(inDialog().getByRole("button", { name: /^Press the new push-to-talk key/ }), {
      key: "b",
      code: "KeyB",
    });
    fireEvent.change(microphone, { target: { value: "" } });
    fireEvent.click(echo());
    fireEvent.click(inDialog().getByRole("radio", { name: "Off" }));
    expect(stored()).toBe(
      JSON.stringify({ ...defaultVoiceSettings, microphone: { id: "usb", label: "USB Mic" } }),
    );
    fireEvent.click(inDialog().getByRole("button", { name: "Save" }));
    expect(screen.queryByRole("dialog", { name: "Voice settings" })).toBeNull();
    expect(JSON.parse(stored()!)).toEqual({
      ...defaultVoiceSettings,
      pushToTalkKey: "KeyB",
      microphone: null,
      echoCancellation: false,
      noiseSuppression: "off",
    });
  });

  it("keeps the key from transmitting while the key field captures, until it stops or goes away", async () => {
    openApp("/channels/c1/voice/v1");
    await joinLounge();
    fireEvent.click(within(dock()).getByRole("button", { name: "Voice settings" }));
    const transmitsOnV = () => {
      act(() => void fireEvent.keyDown(window, { code: "KeyV", key: "v" }));
      const transmitting = dock().dataset.transmitting === "true";
      act(() => void fireEvent.keyUp(window, { code: "KeyV", key: "v" }));
      return transmitting;
    };
    expect(transmitsOnV()).toBe(true);

    fireEvent.click(inDialog().getByRole("button", { name: "Change push-to-talk key V" }));
    expect(transmitsOnV()).toBe(false);
    fireEvent.keyDown(inDialog().getByRole("button", { name: /^Press the new push-to-talk key/ }), {
      key: "Escape",
    });
    expect(transmitsOnV()).toBe(true);

    fireEvent.click(inDialog().getByRole("button", { name: "Change push-to-talk key V" }));
    expect(transmitsOnV()).toBe(false);
    // Voice activation in the draft takes the field away; the stored mode still listens.
    fireEvent.click(inDialog().getByRole("radio", { name: "Voice activation" }));
    expect(transmitsOnV()).toBe(true);
  });

  it("shows a refused microphone test under its button and names the device behind the default", async () => {
    const devices = [
      { kind: "audioinput", deviceId: "default", label: "Default - Headset", groupId: "g1" },
      { kind: "audioinput", deviceId: "hs", label: "Headset", groupId: "g1" },
      { kind: "audiooutput", deviceId: "", label: "", groupId: "" },
    ];
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: {
        enumerateDevices: async () => devices,
        getUserMedia: async () => {
          throw new DOMException("refused", "NotAllowedError");
        },
        addEventListener() {},
        removeEventListener() {},
      },
    });
    try {
      openApp("/friends");
      await openFromMenu();
      const microphone = inDialog().getByRole("combobox", { name: "Microphone" });
      await waitFor(() =>
        expect(
          within(microphone)
            .getAllByRole("option")
            .map((option) => option.textContent),
        ).toEqual(["System default (Headset)", "Headset"]),
      );
      const speakers = inDialog().getByRole("combobox", { name: "Speakers" });
      expect(speakers.getAttribute("aria-describedby")).toBeTruthy();
      expect(
        inDialog().getByText("Quib sees your speakers once it may use a microphone."),
      ).toBeTruthy();
      expect(inDialog().queryByText(/Quib sees your microphones/)).toBeNull();

      fireEvent.click(inDialog().getByRole("button", { name: "Test microphone" }));
      expect(inDialog().getByRole("button", { name: "Stop test" })).toBeTruthy();
      await waitFor(() =>
        expect(inDialog().getAllByRole("alert")[0]!.textContent).toBe(
          "Quib may not use your microphone. Allow it in the browser or in your system's privacy settings.",
        ),
      );
      expect(inDialog().getByRole("button", { name: "Test microphone" })).toBeTruthy();
      expect(inDialog().queryByText(/Nobody hears the test/)).toBeNull();
    } finally {
      delete (navigator as { mediaDevices?: unknown }).mediaDevices;
    }
  });
});

describe("the voice room row in the channel sidebar", () => {
  const sidebar = () => screen.getByRole("navigation", { name: "Rooms in Crew" });
  const loungeRow = () => within(sidebar()).getByRole("link", { name: /^Lounge/ });
  const people = () =>
    within(within(sidebar()).getByRole("list", { name: "In Lounge" })).getAllByRole("listitem");

  it("counts the members in a call the user is not in, leaving out those who are not members", async () => {
    serve({ inCall: ["u2", "u9", "u3"] });
    openApp("/channels/c1/voice/v1");
    await waitFor(() => expect(spoken(loungeRow())).toBe("Lounge, 2 in the call"));
    expect(people().map(spoken)).toEqual(["Bo B.", "cy"]);
    expect(within(people()[1]!).getByRole("img", { name: "Blocked, not heard" })).toBeTruthy();
    expect(people().map((item) => item.dataset.speaking)).toEqual([undefined, undefined]);
    expect(within(sidebar()).queryByRole("img", { name: "Speaking" })).toBeNull();
  });

  it("shows an empty room without a count or a list", async () => {
    openApp("/channels/c1/voice/v1");
    await waitFor(() => expect(spoken(loungeRow())).toBe("Lounge"));
    expect(within(sidebar()).queryByRole("list", { name: "In Lounge" })).toBeNull();
  });

  it("in the user's call lists the session's people and marks speaking on the same elements", async () => {
    openApp("/channels/c1/voice/v1");
    const callbacks = await joinLounge();
    expect(spoken(loungeRow())).toBe("Lounge, 3 in the call");
    const before = people();
    expect(before.map(spoken)).toEqual(["ada (you)", "Bo B.", "cy"]);

    await speak(callbacks, "u2", "u3");
    const after = people();
    expect(after.map((item) => item.dataset.speaking)).toEqual(["false", "true", "false"]);
    expect(after.every((item, index) => item === before[index])).toBe(true);

    fireEvent.click(within(dock()).getByRole("button", { name: "Mute microphone" }));
    expect(within(people()[0]!).getByRole("img", { name: "Muted" })).toBeTruthy();
    expect(within(people()[1]!).queryByRole("img", { name: "Muted" })).toBeNull();
  });
});
