// The push-to-talk binding as the UI names it, and the listener that turns presses of it into
// pressed/released changes. With the host's global reach the host watches the key system-wide;
// otherwise (a Wayland session, or a plain browser) the page listens to its own input and hears
// the key only while it has the focus.
import {
  hostInfo,
  invokeHost,
  listenHost,
  type PushToTalkReach,
  type Unsubscribe,
} from "../../core/host";

export type { PushToTalkReach } from "../../core/host";

const mouseButtons: Readonly<Record<number, string>> = {
  1: "MouseMiddle",
  3: "MouseBack",
  4: "MouseForward",
};

export function isMouseButton(binding: string): boolean {
  return Object.values(mouseButtons).includes(binding);
}

// A keyboard event names its `code`; a mouse event the name of its button, when it has one (the
// left and right buttons never do).
export function eventBinding(
  event: Pick<KeyboardEvent, "code"> | Pick<MouseEvent, "button">,
): string | null {
  if ("code" in event) return event.code === "" ? null : event.code;
  return mouseButtons[event.button] ?? null;
}

// "KeyV" → "V", "Digit5" → "5", "ShiftLeft" → "Shift Left", "Numpad1" → "Numpad 1".
export function bindingLabel(binding: string): string {
  return binding.replace(/^(Key|Digit)/, "").replace(/([a-z])(?=[A-Z0-9])/g, "$1 ");
}

const textInputTypes = new Set(["text", "search", "url", "email", "password", "tel", "number"]);

function isRichTextEditing(element: Element): boolean {
  const editable = element.closest("[contenteditable]");
  return editable !== null && editable.getAttribute("contenteditable")?.toLowerCase() !== "false";
}

// Whether an editable field of the UI has the focus, so that a key press types rather than talks.
export function isTyping(): boolean {
  if (!document.hasFocus()) return false;
  const element = document.activeElement;
  if (!element) return false;
  if (isRichTextEditing(element)) return true;
  if (element instanceof HTMLTextAreaElement) return !element.disabled && !element.readOnly;
  if (element instanceof HTMLInputElement) {
    return !element.disabled && !element.readOnly && textInputTypes.has(element.type);
  }
  return false;
}

function currentReach(): PushToTalkReach {
  return hostInfo()?.pushToTalkReach ?? "window";
}

// How far the listener hears a binding. The host reports its reach once, so it never changes
// during a run; the subscription exists so that views can read it like any other value.
export function reach(_binding: string): PushToTalkReach {
  return currentReach();
}

export function subscribeReach(_listener: () => void): () => void {
  return () => {};
}

// One chain of host operations for every listener of the page, so that binds and unbinds reach
// the host in the order in which listeners start and stop.
let bindQueue: Promise<unknown> = Promise.resolve();

function enqueue<T>(step: () => Promise<T>): Promise<T> {
  const done = bindQueue.then(step);
  bindQueue = done.catch(() => {});
  return done;
}

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

type PressListener = (pressed: boolean) => void;
type ErrorListener = (text: string) => void;

interface ListenerRecord {
  active: boolean;
  report(pressed: boolean): void;
}

function listenerRecord(onPressChange: PressListener): ListenerRecord {
  let reported = false;
  const record: ListenerRecord = {
    active: true,
    report(pressed) {
      if (pressed === reported) return;
      reported = pressed;
      onPressChange(pressed);
    },
  };
  return record;
}

function listenThroughHost(
  binding: string,
  record: ListenerRecord,
  onError: ErrorListener,
): () => void {
  // A failure of a listener that has stopped meanwhile belongs to a binding no longer wanted.
  const fail = (error: unknown) => {
    if (record.active) onError(errorText(error));
  };
  const subscribed = enqueue(async (): Promise<Unsubscribe | null> => {
    let unsubscribe: Unsubscribe;
    try {
      unsubscribe = await listenHost<unknown>("push-to-talk", (down) => {
        if (record.active && typeof down === "boolean") record.report(down);
      });
    } catch (error) {
      fail(error);
      return null;
    }
    try {
      await invokeHost("bind_push_to_talk", { binding });
    } catch (error) {
      fail(error);
    }
    return unsubscribe;
  });

  return () => {
    if (!record.active) return;
    record.active = false;
    record.report(false);
    void enqueue(async () => {
      const unsubscribe = await subscribed;
      await unsubscribe?.();
      await invokeHost("bind_push_to_talk", { binding: null });
    }).catch((error: unknown) => console.error("push-to-talk was not released", error));
  };
}

// Only the page's own input: keys and buttons while it has the focus, and a release whenever it
// loses the focus or is hidden, since the key-up then goes elsewhere.
function listenInPage(binding: string, record: ListenerRecord): () => void {
  const onKey = (event: Event) => {
    if ((event as KeyboardEvent).code === binding) record.report(event.type === "keydown");
  };
  const onButton = (event: Event) => {
    if (eventBinding(event as MouseEvent) === binding) record.report(event.type === "mousedown");
  };
  const release = () => record.report(false);
  const onVisibility = () => {
    if (document.visibilityState === "hidden") release();
  };
  // Input is heard while capturing, so that a control that stops its propagation does not hide it.
  const listeners: Array<[EventTarget, string, (event: Event) => void, boolean]> = [
    [window, "keydown", onKey, true],
    [window, "keyup", onKey, true],
    [window, "mousedown", onButton, true],
    [window, "mouseup", onButton, true],
    [window, "blur", release, false],
    [document, "visibilitychange", onVisibility, false],
  ];
  for (const [target, type, handler, capture] of listeners) {
    target.addEventListener(type, handler, capture);
  }
  return () => {
    if (!record.active) return;
    record.active = false;
    for (const [target, type, handler, capture] of listeners) {
      target.removeEventListener(type, handler, capture);
    }
    record.report(false);
  };
}

// Watches the binding until the returned stop, which reports a held key as released at once.
export function listen(
  binding: string,
  onPressChange: PressListener,
  onError: ErrorListener,
): () => void {
  const record = listenerRecord(onPressChange);
  return currentReach() === "global"
    ? listenThroughHost(binding, record, onError)
    : listenInPage(binding, record);
}
