// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core/api";
import { createConversation } from "../../core/conversations/conversation";
import type { Message } from "../../core/conversations/message";
import type { User } from "../../core/user";
import { manualSource, settle, type PageRequest } from "../../test/conversationSource";
import { fakeBridge, installHost } from "../../test/fakeHost";
import { Composer } from "./Composer";
import { ConversationView } from "./ConversationView";
import { leavingRowsMs } from "./leavingRows";
import { RowRenderProbe } from "./rowProbe";

const person = (id: string, nickname: string | null = null): User => ({
  id,
  username: id,
  nickname,
  avatarUrl: null,
  deleted: false,
});
const me = person("me", "Me");
const bo = person("bo", "Bo");

const start = Date.UTC(2026, 4, 1, 12, 0, 0);
const message = (seq: number, author: User, text = `message ${seq}`): Message => ({
  id: `m${seq}`,
  seq,
  author,
  text,
  sentAt: new Date(start + seq * 60_000).toISOString(),
});

let visibility: DocumentVisibilityState = "visible";
Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
const setVisibility = (next: DocumentVisibilityState) => {
  visibility = next;
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
};

afterEach(() => {
  cleanup();
  visibility = "visible";
  installHost(undefined);
  vi.restoreAllMocks();
});

interface MountOptions {
  readPosition?: number | null;
  blockedIds?: ReadonlySet<string>;
  adminIds?: ReadonlySet<string>;
  load?: boolean;
}

async function mount(log: Message[], options: MountOptions = {}) {
  const source = manualSource(log);
  const listeners = new Set<() => void>();
  const conversation = createConversation(source.source, () => listeners.forEach((l) => l()));
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  const reader = {
    marks: [] as number[],
    reading: [] as boolean[],
    markRead: (seq: number) => void reader.marks.push(seq),
    setReading: (value: boolean) => void reader.reading.push(value),
  };
  const drawn: string[] = [];
  const probe = (id: string) => void drawn.push(id);
  function Harness() {
    const state = useSyncExternalStore(subscribe, conversation.state);
    return (
      <RowRenderProbe.Provider value={probe}>
        <ConversationView
          state={state}
          log={conversation}
          readPosition={options.readPosition ?? null}
          reader={reader}
          texts={{
            label: "Messages in general",
            startText: "This is the start of general in Crew.",
            composerLabel: "Message general",
            goneText: "The room is gone, or you are no longer in the channel.",
          }}
          signedInUser={me}
          adminIds={options.adminIds}
          blockedIds={options.blockedIds}
        />
      </RowRenderProbe.Provider>
    );
  }
  render(<Harness />);
  if (options.load !== false) {
    void conversation.load();
    await act(async () => {
      source.answerPage();
      await settle();
    });
  }
  return { source, conversation, reader, drawn };
}

// The service stores the oldest waiting send as message `seq`, written by the user.
async function storeSend(source: ReturnType<typeof manualSource>, seq: number) {
  const send = source.sends.shift()!;
  await act(async () => {
    send.resolve({ ...message(seq, me, send.text), nonce: send.nonce });
    await settle();
  });
}

const rowOf = (text: string) => screen.getByText(text).closest(".conv-row") as HTMLElement;

describe("drawing rows", () => {
  it("draws only the new row when a message arrives, a send starts or a send is stored", async () => {
    const { source, conversation, drawn } = await mount([1, 2, 3].map((seq) => message(seq, bo)));
    expect(drawn).toEqual(["m1", "m2", "m3"]);

    drawn.length = 0;
    act(() => conversation.receive(message(4, bo)));
    expect(drawn).toEqual(["m4"]);

    drawn.length = 0;
    await userEvent.type(screen.getByRole("textbox", { name: "Message general" }), "hi{Enter}");
    const nonce = source.sends[0]!.nonce;
    expect(drawn).toEqual([nonce]);

    drawn.length = 0;
    await storeSend(source, 5);
    expect(drawn).toEqual(["m5"]);
    expect(screen.queryByText("Sending…")).toBeNull();
  });

  it("shows the start line of each state of the log", async () => {
    const { source, conversation } = await mount([], { load: false });
    expect(screen.getByRole("log", { name: "Messages in general" })).toHaveProperty("tabIndex", 0);
    expect(screen.getByText("Loading messages…")).toBeTruthy();
    void conversation.load();
    await act(async () => {
      source.failPage();
      await settle();
    });
    expect(
      screen.getByText("Quib could not load the messages. Check your connection."),
    ).toBeTruthy();
    void conversation.load();
    await act(async () => {
      source.answerPage();
      await settle();
    });
    expect(screen.getByText("This is the start of general in Crew.")).toBeTruthy();
  });

  it("marks channel admins and keeps names of follow-ups for screen readers", async () => {
    await mount([message(1, bo, "first"), message(2, bo, "second")], {
      adminIds: new Set(["bo"]),
    });
    const first = rowOf("first");
    expect(within(first).getByRole("img", { name: "Channel admin" })).toBeTruthy();
    expect(within(first).getByText("Bo")).toBeTruthy();
    const second = rowOf("second");
    expect(second.dataset.followUp).toBe("");
    expect(second.textContent).toContain("Bo, ");
    expect(within(second).queryByRole("img", { name: "Channel admin" })).toBeNull();
  });
  it.each<[string, Partial<User>, string, string]>([
    ["a nickname", { nickname: "Bo" }, "Bo", "BO"],
    ["no nickname", {}, "bo", "BO"],
    ["a deleted account", { username: "", deleted: true }, "Deleted user", "DU"],
    ["a deleted account with a nickname", { nickname: "Bo", deleted: true }, "Deleted user", "DU"],
  ])("names the author of %s as every view does", async (_, fields, name, initials) => {
    await mount([message(1, { ...bo, nickname: null, ...fields }, "hello")]);
    const row = rowOf("hello");
    expect(row.querySelector(".conv-head")?.firstChild?.textContent).toBe(name);
    expect(row.querySelector(".kit-avatar")?.textContent).toBe(initials);
  });

  it("shows the author's picture from the service, also inside the desktop program", async () => {
    installHost(fakeBridge().bridge);
    const avatarUrl = `/api/avatars/${"a".repeat(26)}.jpg`;
    await mount([message(1, { ...bo, avatarUrl }, "hello")]);
    const picture = rowOf("hello").querySelector("img");
    expect(picture?.getAttribute("src")).toBe(`https://api.quib.example${avatarUrl}`);
  });

  it("draws the kept rows again when the channel's admins change", async () => {
    const options: MountOptions = {};
    const { conversation, drawn } = await mount([message(1, bo, "first"), message(2, me)], options);
    expect(within(rowOf("first")).queryByRole("img", { name: "Channel admin" })).toBeNull();

    drawn.length = 0;
    options.adminIds = new Set(["bo"]);
    act(() => conversation.receive(message(3, bo, "third")));
    expect(within(rowOf("first")).getByRole("img", { name: "Channel admin" })).toBeTruthy();
    expect(within(rowOf("third")).getByRole("img", { name: "Channel admin" })).toBeTruthy();
    expect(drawn.sort()).toEqual(["m1", "m3"]);
  });
});

describe("rows leaving the top of a full window", () => {
  // A full window of 200 messages by one person, at the newest end, that then receives `more`.
  async function fullWindowReceiving(more: number[]) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const mounted = await mount(Array.from({ length: 50 }, (_, index) => message(index + 1, bo)));
    act(() => {
      for (let seq = 51; seq <= 200; seq++) mounted.conversation.receive(message(seq, bo));
    });
    mounted.drawn.length = 0;
    for (const seq of more) act(() => mounted.conversation.receive(message(seq, bo)));
    // The service's log, whose pages are new objects, as pages from the network are.
    for (let seq = 51; seq <= Math.max(200, ...more); seq++)
      mounted.source.log.push(message(seq, bo));
    return mounted;
  }
  const rowIds = () =>
    [...document.querySelectorAll<HTMLElement>("[data-anchor-id]")].map(
      (row) => row.dataset.anchorId,
    );
  afterEach(() => vi.useRealTimers());

  it("stay drawn as messages arrive, and go together a moment later", async () => {
    const { conversation, drawn } = await fullWindowReceiving([201, 202]);
    expect(conversation.state().messages).toHaveLength(200);
    // The new first message keeps its place as a follow-up: only the arrivals are drawn.
    expect(drawn).toEqual(["m201", "m202"]);
    expect(rowIds()).toHaveLength(202);
    expect(rowIds().slice(0, 3)).toEqual(["m1", "m2", "m3"]);

    act(() => void vi.advanceTimersByTime(leavingRowsMs));
    expect(rowIds()).toHaveLength(200);
    expect(rowIds()[0]).toBe("m3");
    expect(rowOf("message 3").dataset.followUp).toBeUndefined();
    expect(within(rowOf("message 3")).getByText("Bo")).toBeTruthy();
  });

  it("go at once when the user leaves the end or the window no longer continues them", async () => {
    await fullWindowReceiving([201]);
    const scroller = screen.getByRole("log");
    Object.defineProperty(scroller, "scrollHeight", { configurable: true, value: 20_000 });
    Object.defineProperty(scroller, "clientHeight", { configurable: true, value: 600 });
    fireEvent.scroll(scroller);
    expect(rowIds()).toHaveLength(200);
    expect(rowIds()[0]).toBe("m2");

    cleanup();
    const { conversation, source } = await fullWindowReceiving([201]);
    expect(rowIds()).toHaveLength(201);
    void conversation.load();
    await act(async () => {
      // The newest page, not the older one the list asked for at its top.
      const newest = ({ query }: PageRequest) =>
        query.before === undefined && query.after === undefined;
      source.answerPage(source.pages.findIndex(newest));
      await settle();
    });
    expect(conversation.state().messages).toHaveLength(50);
    expect(rowIds()).toEqual(conversation.state().messages.map((entry) => entry.id));
  });
});

describe("reading and read marks", () => {
  const log = [message(1, me), message(2, bo), message(3, me)];

  it("marks the log read at the end and puts the New divider before the first message of others", async () => {
    const { reader } = await mount(log, { readPosition: 1 });
    expect(reader.reading).toEqual([true]);
    expect(reader.marks).toEqual([3]);
    expect(rowOf("message 2").querySelector(".conv-new")?.textContent).toBe("New messages");
    expect(document.querySelectorAll(".conv-new")).toHaveLength(1);
  });

  it("sends no read mark while the document is hidden, and does once it shows", async () => {
    visibility = "hidden";
    const { reader } = await mount(log, { readPosition: 1 });
    expect(reader.marks).toEqual([]);
    expect(reader.reading).toEqual([]);
    setVisibility("visible");
    expect(reader.reading).toEqual([true]);
    expect(reader.marks).toEqual([3]);
    setVisibility("hidden");
    expect(reader.reading).toEqual([true, false]);
  });

  it.each<[string, number | null, ReadonlySet<string>, number[]]>([
    ["nothing unread", null, new Set(), []],
    ["nothing unread but the last message is from someone blocked", null, new Set(["bo"]), [2]],
    ["read up to the last message", 2, new Set(), []],
  ])("%s", async (_, readPosition, blockedIds, marks) => {
    const { reader } = await mount([message(1, me), message(2, bo)], { readPosition, blockedIds });
    expect(reader.marks).toEqual(marks);
  });

  it("keeps the first read position it saw for the divider", async () => {
    const { conversation } = await mount(log, { readPosition: 1 });
    act(() => conversation.receive(message(4, bo)));
    expect(document.querySelectorAll(".conv-new")).toHaveLength(1);
    expect(rowOf("message 2").querySelector(".conv-new")).not.toBeNull();
  });
});

describe("failed sends", () => {
  it("shows why a send failed, and sends again with the same nonce", async () => {
    const { source, conversation } = await mount([message(1, bo)]);
    await userEvent.type(screen.getByRole("textbox", { name: "Message general" }), "hello{Enter}");
    const nonce = source.sends[0]!.nonce;
    await act(async () => {
      source.failSend(0, new ApiError(429, "rate_limited", "slow down", 2, {}));
      await settle();
    });
    const row = rowOf("hello");
    expect(row.textContent).toContain(
      "Not sent. You are sending messages too fast. Wait a moment.",
    );
    expect(screen.getByText(/^Your message was not sent\./).textContent).toBe(
      "Your message was not sent. You are sending messages too fast. Wait a moment.",
    );

    await userEvent.click(within(row).getByRole("button", { name: "Try again" }));
    expect(source.sends.map((send) => send.nonce)).toEqual([nonce]);
    expect(rowOf("hello").textContent).toContain("Sending…");
    await storeSend(source, 2);
    expect(conversation.state().pending).toEqual([]);
    expect(rowOf("hello").dataset.pending).toBeUndefined();
    expect(screen.queryByText(/not sent/i)).toBeNull();
  });

  it.each<[string, unknown, string]>([
    [
      "refused",
      new ApiError(400, "invalid_message", "the text is empty", null, {}),
      "It was refused: the text is empty.",
    ],
    [
      "gone",
      new ApiError(404, "not_found", "", null, {}),
      "The room is gone, or you are no longer in the channel.",
    ],
    [
      "unreachable",
      new TypeError("fetch failed"),
      "Quib could not be reached. Check your connection and try again.",
    ],
  ])("a %s send can be discarded", async (_, failure, text) => {
    const { source, conversation } = await mount([]);
    await userEvent.type(screen.getByRole("textbox", { name: "Message general" }), "x{Enter}");
    await act(async () => {
      source.failSend(0, failure);
      await settle();
    });
    const row = rowOf("x");
    expect(row.textContent).toContain(`Not sent. ${text}`);
    await userEvent.click(within(row).getByRole("button", { name: "Discard" }));
    expect(screen.queryByText("x")).toBeNull();
    expect(conversation.state().pending).toEqual([]);
  });
});

describe("folded messages of blocked people", () => {
  it("folds a run of blocked people into one row the user can show and hide", async () => {
    const x = person("x");
    const y = person("y");
    await mount([message(1, x, "one"), message(2, y, "two"), message(3, x, "three")], {
      blockedIds: new Set(["x", "y"]),
    });
    expect(screen.getByText("3 messages from people you blocked")).toBeTruthy();
    expect(screen.queryByText("two")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Show them" }));
    expect(screen.getByText("one")).toBeTruthy();
    expect(screen.getByText("three")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Hide them" }));
    expect(screen.queryByText("two")).toBeNull();
  });

  it("speaks of one message from someone", async () => {
    await mount([message(1, bo, "hi")], { blockedIds: new Set(["bo"]) });
    expect(screen.getByText("1 message from someone you blocked")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Show it" })).toBeTruthy();
  });
});

describe("links and mentions", () => {
  const text = "read https://quib.example/a. @bo";

  it("opens a link in a new tab without a way back in a plain browser", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await mount([message(1, bo, text)]);
    const link = screen.getByRole("link", { name: "https://quib.example/a" });
    fireEvent.click(link);
    fireEvent(link, new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }));
    expect(open.mock.calls).toEqual([
      ["https://quib.example/a", "_blank", "noopener"],
      ["https://quib.example/a", "_blank", "noopener"],
    ]);
    expect(screen.getByText("@bo").className).toBe("conv-mention");
  });

  it("passes a link to the host, and logs a link it could not open", async () => {
    const host = fakeBridge({ open_link: () => Promise.reject("no browser") });
    installHost(host.bridge);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await mount([message(1, bo, text)]);
    const link = screen.getByRole("link", { name: "https://quib.example/a" });
    const click = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    await act(async () => {
      link.dispatchEvent(click);
      await settle();
    });
    expect(click.defaultPrevented).toBe(true);
    expect(host.calls).toEqual([{ name: "open_link", args: { url: "https://quib.example/a" } }]);
    expect(logged).toHaveBeenCalledWith("the link was not opened");
  });
});

describe("composer", () => {
  const emoji = "😀";
  function showComposer(closedText: string | null = null) {
    const sent: string[] = [];
    render(
      <Composer
        label="Message general"
        closedText={closedText}
        failedText={null}
        onSend={(text) => sent.push(text)}
      />,
    );
    const area = screen.getByRole("textbox", { name: "Message general" }) as HTMLTextAreaElement;
    const button = screen.getByRole("button", { name: "Send message" }) as HTMLButtonElement;
    const note = area.getAttribute("aria-describedby")!;
    return { sent, area, button, note: () => document.getElementById(note)!.textContent };
  }

  it.each<[string, string, string, boolean, boolean]>([
    ["4000 emoji", emoji.repeat(4000), "0 characters left", true, false],
    ["4001 characters", "a".repeat(4001), "1 character too long", false, true],
    ["4002 characters", "a".repeat(4002), "2 characters too long", false, true],
    ["3999 characters", " " + "a".repeat(3999) + " ", "1 character left", true, false],
    ["3500 characters", "a".repeat(3500), "500 characters left", true, false],
    ["3499 characters", "a".repeat(3499), "", true, false],
    ["spaces only", "   \n  ", "", false, false],
    ["zero-width and format characters only", "\u200b\u200d\u2060\u202e\ufe0f", "", false, false],
    ["controls only", "\u0000\u0007\u0085\u009b\u007f", "", false, false],
    ["a blank Braille pattern and a filler", "\u2800\u3164", "", false, false],
    ["an emoji sequence with joiners", "\u{1F468}\u200d\u{1F469}\u200d\u{1F467}", "", true, false],
    [
      "Persian with a non-joiner",
      "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645",
      "",
      true,
      false,
    ],
    [
      "4000 characters and controls",
      "a".repeat(4000) + "\u0000\u0085",
      "0 characters left",
      true,
      false,
    ],
  ])("%s", (_, text, note, sendable, invalid) => {
    const composer = showComposer();
    fireEvent.change(composer.area, { target: { value: text } });
    expect(composer.note()).toBe(note);
    expect(composer.button.disabled).toBe(!sendable);
    expect(composer.area.getAttribute("aria-invalid")).toBe(invalid ? "true" : null);
  });

  it("sends the text as typed on Enter, and adds a line on Shift+Enter", async () => {
    const composer = showComposer();
    await userEvent.type(composer.area, " one{Shift>}{Enter}{/Shift}two {Enter}");
    expect(composer.sent).toEqual([" one\ntwo "]);
    expect(composer.area.value).toBe("");
    expect(document.activeElement).toBe(composer.area);
  });

  it("does not send while an input method is composing", () => {
    const composer = showComposer();
    fireEvent.change(composer.area, { target: { value: "にほ" } });
    fireEvent.keyDown(composer.area, { key: "Enter", isComposing: true });
    expect(composer.sent).toEqual([]);
    fireEvent.keyDown(composer.area, { key: "Enter" });
    expect(composer.sent).toEqual(["にほ"]);
  });

  it("says nobody can write here when closed", () => {
    const composer = showComposer("");
    expect(composer.note()).toBe("You cannot write here.");
    expect(composer.area.disabled).toBe(true);
  });
});
