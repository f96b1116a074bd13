// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PushToTalkReach } from "../../core/host";
import { fakeBridge, installHost } from "../../test/fakeHost";
import { bindingLabel, eventBinding, isMouseButton, isTyping, listen, reach } from "./listener";

afterEach(() => {
  installHost(undefined);
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A host whose bind_push_to_talk answers are held until the test lets each one go.
function hostWithReach(pushToTalkReach: PushToTalkReach, bind = async (_: unknown) => null) {
  const fake = fakeBridge({ bind_push_to_talk: async (args) => bind(args.binding) });
  installHost({ ...fake.bridge, pushToTalkReach });
  return fake;
}

function deferredHost() {
  const answers: Array<() => void> = [];
  const fake = hostWithReach(
    "global",
    () => new Promise<null>((resolve) => answers.push(() => resolve(null))),
  );
  const bindings = () => fake.calls.map((call) => call.args.binding);
  return { ...fake, answers, bindings };
}

describe("the binding's names", () => {
  it.each([
    ["KeyV", "V"],
    ["Digit5", "5"],
    ["ShiftLeft", "Shift Left"],
    ["MouseMiddle", "Mouse Middle"],
    ["Numpad1", "Numpad 1"],
    ["ArrowUp", "Arrow Up"],
    ["F13", "F13"],
    ["IntlBackslash", "Intl Backslash"],
    ["NumpadAdd", "Numpad Add"],
    ["Backquote", "Backquote"],
  ])("labels %s as %s", (binding, label) => {
    expect(bindingLabel(binding)).toBe(label);
  });

  it.each([
    { event: new KeyboardEvent("keydown", { code: "KeyB" }), binding: "KeyB" },
    { event: new KeyboardEvent("keydown", { code: "" }), binding: null },
    { event: new MouseEvent("mouseup", { button: 0 }), binding: null },
    { event: new MouseEvent("mouseup", { button: 1 }), binding: "MouseMiddle" },
    { event: new MouseEvent("mouseup", { button: 2 }), binding: null },
    { event: new MouseEvent("mouseup", { button: 3 }), binding: "MouseBack" },
    { event: new MouseEvent("mouseup", { button: 4 }), binding: "MouseForward" },
  ])("names $event.type $binding", ({ event, binding }) => {
    expect(eventBinding(event)).toBe(binding);
  });

  it("tells mouse buttons from keys", () => {
    expect(
      ["MouseMiddle", "MouseBack", "MouseForward", "KeyM", "Mouse"].map(isMouseButton),
    ).toEqual([true, true, true, false, false]);
  });
});

describe("isTyping", () => {
  it.each([
    { html: "<input>", typing: true },
    { html: '<input type="search">', typing: true },
    { html: '<input type="number">', typing: true },
    { html: '<input type="password">', typing: true },
    { html: '<input type="checkbox">', typing: false },
    { html: '<input type="range">', typing: false },
    { html: "<input disabled>", typing: false },
    { html: "<input readonly>", typing: false },
    { html: "<textarea></textarea>", typing: true },
    { html: "<textarea readonly></textarea>", typing: false },
    { html: '<div contenteditable="true" tabindex="0"></div>', typing: true },
    { html: '<div contenteditable tabindex="0"></div>', typing: true },
    { html: '<div contenteditable="false" tabindex="0"></div>', typing: false },
    { html: "<button>Send</button>", typing: false },
    { html: "<input>", typing: false, pageFocused: false },
  ])(
    "$html focused, page focused $pageFocused: $typing",
    ({ html, typing, pageFocused = true }) => {
      vi.spyOn(document, "hasFocus").mockReturnValue(pageFocused);
      document.body.innerHTML = html;
      (document.body.firstElementChild as HTMLElement).focus();
      expect(isTyping()).toBe(typing);
    },
  );

  it("is true inside an element edited as rich text", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    document.body.innerHTML = '<div contenteditable="true"><span tabindex="0">x</span></div>';
    document.querySelector("span")!.focus();
    expect(isTyping()).toBe(true);
  });

  it("is false when nothing but the page has the focus", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    expect(isTyping()).toBe(false);
  });
});

describe("reach", () => {
  it.each([
    { host: "global", expected: "global" },
    { host: "window", expected: "window" },
    { host: null, expected: "window" },
  ] as const)("with a host reaching $host: $expected", ({ host, expected }) => {
    if (host) hostWithReach(host);
    expect(reach("KeyV")).toBe(expected);
  });
});

describe("listen through the host", () => {
  it("binds, then reports each change of the host's presses once", async () => {
    const { calls, emit } = hostWithReach("global");
    const presses: boolean[] = [];
    const onError = vi.fn();
    listen("KeyV", (pressed) => presses.push(pressed), onError);
    await settle();
    expect(calls).toEqual([{ name: "bind_push_to_talk", args: { binding: "KeyV" } }]);
    for (const down of [true, true, "yes", false, false, true]) emit("push-to-talk", down);
    expect(presses).toEqual([true, false, true]);
    expect(onError).not.toHaveBeenCalled();
  });

  it("reports the host's refusal of a binding as its text", async () => {
    hostWithReach("global", async (binding) => {
      if (binding === "MetaLeft") throw `${binding} cannot be used`;
      return null;
    });
    const onError = vi.fn();
    listen("MetaLeft", () => {}, onError);
    await settle();
    expect(onError).toHaveBeenCalledWith("MetaLeft cannot be used");
  });

  it("keeps binds and unbinds in order however fast listeners stop and start", async () => {
    const { answers, bindings } = deferredHost();
    const stopFirst = listen(
      "KeyV",
      () => {},
      () => {},
    );
    stopFirst();
    const stopSecond = listen(
      "KeyB",
      () => {},
      () => {},
    );
    await settle();
    expect(bindings()).toEqual(["KeyV"]);
    answers[0]!();
    await settle();
    expect(bindings()).toEqual(["KeyV", null]);
    answers[1]!();
    await settle();
    expect(bindings()).toEqual(["KeyV", null, "KeyB"]);
    stopSecond();
    answers[2]!();
    await settle();
    expect(bindings()).toEqual(["KeyV", null, "KeyB", null]);
    answers[3]!();
  });

  it("reports a held key released at once on stop, and drops host events after it", async () => {
    const { answers, bindings, emit } = deferredHost();
    const presses: boolean[] = [];
    const stop = listen(
      "KeyV",
      (pressed) => presses.push(pressed),
      () => {},
    );
    await settle();
    answers[0]!();
    await settle();
    emit("push-to-talk", true);
    stop();
    expect(presses).toEqual([true, false]);
    expect(bindings()).toEqual(["KeyV"]);
    emit("push-to-talk", true);
    await settle();
    expect(bindings()).toEqual(["KeyV", null]);
    expect(presses).toEqual([true, false]);
    answers[1]!();
  });

  it("logs a failed release, and a failed subscription is reported while the queue goes on", async () => {
    const fake = fakeBridge({
      bind_push_to_talk: async (args) => {
        if (args.binding === null) throw "timed out waiting on channel";
        return null;
      },
    });
    const subscribe = fake.bridge.listen;
    let refuse = true;
    installHost({
      ...fake.bridge,
      listen: (name, handler) =>
        refuse ? Promise.reject("the bridge is closed") : subscribe(name, handler),
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const onError = vi.fn();
    const stop = listen("KeyV", () => {}, onError);
    await settle();
    expect(onError).toHaveBeenCalledWith("the bridge is closed");
    refuse = false;
    stop();
    listen("KeyB", () => {}, onError);
    await settle();
    await settle();
    expect(logged).toHaveBeenCalledWith(
      "push-to-talk was not released",
      "timed out waiting on channel",
    );
    expect(fake.calls.map((call) => call.args.binding)).toEqual([null, "KeyB"]);
    expect(onError).toHaveBeenCalledTimes(1);
  });
});

describe("listen within the page", () => {
  const key = (type: string, code: string) => new KeyboardEvent(type, { code, bubbles: true });
  const button = (type: string, number: number) =>
    new MouseEvent(type, { button: number, bubbles: true });

  it.each([
    {
      host: "window" as const,
      binding: "KeyV",
      down: () => key("keydown", "KeyV"),
      up: () => key("keyup", "KeyV"),
    },
    {
      host: null,
      binding: "MouseBack",
      down: () => button("mousedown", 3),
      up: () => button("mouseup", 3),
    },
  ])("hears $binding from the page's own input, host reach $host", async (row) => {
    const fake = row.host ? hostWithReach(row.host) : null;
    const presses: boolean[] = [];
    const stop = listen(
      row.binding,
      (pressed) => presses.push(pressed),
      () => {},
    );
    window.dispatchEvent(key("keydown", "KeyX"));
    window.dispatchEvent(button("mousedown", 1));
    expect(presses).toEqual([]);
    // A control that stops the press's propagation does not hide it.
    const field = document.body.appendChild(document.createElement("input"));
    for (const type of ["keydown", "mousedown"]) {
      field.addEventListener(type, (event) => event.stopPropagation());
    }
    field.dispatchEvent(row.down());
    window.dispatchEvent(row.up());
    expect(presses).toEqual([true, false]);
    window.dispatchEvent(row.down());
    stop();
    window.dispatchEvent(row.down());
    expect(presses).toEqual([true, false, true, false]);
    await settle();
    expect(fake?.calls ?? []).toEqual([]);
  });

  it.each([
    { loss: "the window's blur", lose: () => window.dispatchEvent(new Event("blur")) },
    {
      loss: "the page being hidden",
      lose: () => {
        vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
      },
    },
  ])("reports a release on $loss", ({ lose }) => {
    const presses: boolean[] = [];
    const stop = listen(
      "KeyV",
      (pressed) => presses.push(pressed),
      () => {},
    );
    window.dispatchEvent(key("keydown", "KeyV"));
    lose();
    expect(presses).toEqual([true, false]);
    stop();
  });
});
