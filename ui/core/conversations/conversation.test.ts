import { describe, expect, it, vi } from "vitest";
import { manualSource, message, messages, settle } from "../../test/conversationSource";
import { createConversation, initialConversationState } from "./conversation";

let nonces = 0;
const options = { newNonce: () => `nonce-${++nonces}`, now: () => new Date(Date.UTC(2026, 0, 2)) };

// A conversation over a log of `size` messages, its first load answered.
async function ready(size: number) {
  const fake = manualSource(messages(1, size));
  const onChange = vi.fn();
  const conversation = createConversation(fake.source, onChange, options);
  void conversation.load();
  fake.answerPage();
  await settle();
  return { fake, conversation, onChange };
}

const seqs = (conversation: { state(): { messages: readonly { seq: number }[] } }) =>
  conversation.state().messages.map((entry) => entry.seq);
const range = (from: number, to: number) => messages(from, to).map((entry) => entry.seq);

// Adds live messages to the log and hands them to the conversation as events.
function arrive(
  fake: ReturnType<typeof manualSource>,
  conversation: { receive: (m: ReturnType<typeof message>) => void },
  count: number,
) {
  for (let index = 0; index < count; index += 1) {
    const next = message(fake.log.length + 1);
    fake.log.push(next);
    conversation.receive(next);
  }
}

describe("conversation: loading", () => {
  it.each([
    { size: 0, window: [] as number[], hasOlder: false },
    { size: 30, window: range(1, 30), hasOlder: false },
    { size: 50, window: range(1, 50), hasOlder: true },
    { size: 120, window: range(71, 120), hasOlder: true },
  ])("a first load of a log of $size shows its newest page", async ({ size, window, hasOlder }) => {
    const { conversation, fake } = await ready(size);
    expect(conversation.state()).toMatchObject({ status: "ready", hasOlder, hasNewer: false });
    expect(seqs(conversation)).toEqual(window);
    expect(fake.pages).toEqual([]);
  });

  it("turns a failed first load into failed, and a later load into ready", async () => {
    const fake = manualSource(messages(1, 10));
    const conversation = createConversation(fake.source, () => {}, options);
    void conversation.load();
    fake.failPage();
    await settle();
    expect(conversation.state().status).toBe("failed");
    void conversation.catchUp(); // not ready: a catch-up is a full load
    expect(fake.pages[0]!.query).toEqual({ limit: 50 });
    fake.answerPage();
    await settle();
    expect(conversation.state().status).toBe("ready");
    expect(seqs(conversation)).toEqual(range(1, 10));
  });

  it("ignores every answer that comes after stop", async () => {
    const { conversation, fake, onChange } = await ready(60);
    void conversation.loadOlder();
    conversation.send("hello");
    arrive(fake, conversation, 2);
    onChange.mockClear();
    const before = conversation.state();
    conversation.stop();
    fake.answerPage();
    fake.answerSend();
    await settle();
    expect(conversation.state()).toBe(before);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe("conversation: live messages", () => {
  it("appends the next message and catches up over a gap", async () => {
    const { conversation, fake } = await ready(50);
    arrive(fake, conversation, 1);
    expect(seqs(conversation).at(-1)).toBe(51);
    fake.log.push(message(52), message(53));
    conversation.receive(fake.log[52]!); // seq 53: 52 is missing
    expect(seqs(conversation).at(-1)).toBe(51);
    expect(fake.pages.map((request) => request.query)).toEqual([{ after: 51, limit: 100 }]);
    fake.answerPage();
    await settle();
    expect(seqs(conversation)).toEqual(range(1, 53));
  });

  it("buffers messages that arrive while a page is on its way, and adds them after it", async () => {
    const { conversation, fake } = await ready(50);
    fake.log.push(message(51), message(52));
    conversation.receive(fake.log[51]!); // 52: a gap, so a catch-up runs
    arrive(fake, conversation, 1); // 53 while it runs
    fake.answerPage(); // the page holds 51 and 52 only if answered before 53 was stored
    await settle();
    expect(seqs(conversation).slice(-3)).toEqual([51, 52, 53]);
    expect(fake.pages).toEqual([]);
  });

  it.each([
    { following: true, last: 201, first: 2, hasNewer: false },
    { following: false, last: 200, first: 1, hasNewer: true },
  ])(
    "at 200 messages a new one, with following $following, moves the window or stops it",
    async ({ following, last, first, hasNewer }) => {
      const { conversation, fake } = await ready(50);
      arrive(fake, conversation, 150);
      expect(seqs(conversation)).toEqual(range(1, 200));
      conversation.setFollowing(following);
      arrive(fake, conversation, 1);
      expect(seqs(conversation).at(0)).toBe(first);
      expect(seqs(conversation).at(-1)).toBe(last);
      expect(conversation.state()).toMatchObject({ hasNewer, hasOlder: true });
    },
  );

  it("leaves the same state for a duplicate, and keeps each message once", async () => {
    const { conversation, fake } = await ready(50);
    const before = conversation.state();
    conversation.receive(fake.log[49]!);
    conversation.receive(fake.log[10]!);
    expect(conversation.state()).toBe(before);
  });

  it("replaces a message in place and an author's record only when it changed", async () => {
    const { conversation, fake } = await ready(5);
    conversation.update({ ...fake.log[2]!, text: "edited" });
    expect(conversation.state().messages[2]!.text).toBe("edited");
    const before = conversation.state();
    conversation.update({ ...fake.log[2]!, id: "other", text: "not this one" });
    conversation.updateAuthor({ ...fake.log[0]!.author });
    expect(conversation.state()).toBe(before);
    conversation.updateAuthor({ ...fake.log[0]!.author, nickname: "Ada" });
    expect(conversation.state().messages.every((entry) => entry.author.nickname === "Ada")).toBe(
      true,
    );
  });
});

describe("conversation: paging", () => {
  it("loads older pages and, past 200, keeps the first 200 and notes newer ones", async () => {
    const { conversation, fake } = await ready(250);
    arrive(fake, conversation, 30);
    expect(seqs(conversation)).toEqual(range(201, 280));
    for (const expected of [range(151, 280), range(101, 280)]) {
      void conversation.loadOlder();
      fake.answerPage();
      await settle();
      expect(seqs(conversation)).toEqual(expected);
    }
    void conversation.loadOlder(); // at 180 messages
    expect(fake.pages[0]!.query).toEqual({ before: 101, limit: 50 });
    fake.answerPage();
    await settle();
    expect(seqs(conversation)).toEqual(range(51, 250));
    expect(conversation.state()).toMatchObject({
      hasNewer: true,
      hasOlder: true,
      loadingOlder: false,
    });

    // Newer pages bring the window back to the newest end.
    void conversation.loadNewer();
    expect(conversation.state().loadingNewer).toBe(true);
    fake.answerPage();
    await settle();
    expect(seqs(conversation)).toEqual(range(81, 280));
    expect(conversation.state()).toMatchObject({ hasNewer: false, loadingNewer: false });
  });

  it("drops a newer page when an older page moved the window's end meanwhile", async () => {
    const { conversation, fake } = await ready(300);
    for (let page = 0; page < 4; page += 1) {
      void conversation.loadOlder();
      fake.answerPage();
      await settle();
    }
    expect(seqs(conversation)).toEqual(range(51, 250));
    void conversation.loadNewer(); // after 250
    void conversation.loadOlder(); // before 51: the window becomes 1..200
    fake.answerPage(1);
    await settle();
    expect(seqs(conversation)).toEqual(range(1, 200));
    fake.answerPage(0);
    await settle();
    expect(seqs(conversation)).toEqual(range(1, 200));
    expect(conversation.state()).toMatchObject({ hasNewer: true, loadingNewer: false });
  });

  it("drops an older page when the window moved under it", async () => {
    const { conversation, fake } = await ready(120);
    void conversation.loadOlder();
    void conversation.load();
    fake.log.push(...messages(121, 200));
    fake.answerPage(1); // the reload: the newest 50 now start at 151
    await settle();
    fake.answerPage(0);
    await settle();
    expect(seqs(conversation)).toEqual(range(151, 200));
    expect(conversation.state().loadingOlder).toBe(false);
  });

  it("turns a catch-up of exactly 100 messages into one full load of the newest page", async () => {
    const { conversation, fake } = await ready(50);
    fake.log.push(...messages(51, 150));
    void conversation.catchUp();
    fake.answerPage();
    await settle();
    expect(fake.pages.map((request) => request.query)).toEqual([{ limit: 50 }]);
    fake.answerPage();
    await settle();
    expect(seqs(conversation)).toEqual(range(101, 150));
    expect(fake.pages).toEqual([]);
  });

  it("runs only a load after the running request when catch-ups and a load were asked meanwhile", async () => {
    const fake = manualSource(messages(1, 60));
    const conversation = createConversation(fake.source, () => {}, options);
    void conversation.load();
    void conversation.catchUp();
    void conversation.catchUp();
    void conversation.load();
    void conversation.catchUp(); // a load queued is never replaced
    fake.answerPage();
    await settle();
    expect(fake.pages.map((request) => request.query)).toEqual([{ limit: 50 }]);
    fake.answerPage();
    await settle();
    expect(fake.pages).toEqual([]);
  });
});

describe("conversation: sending", () => {
  it.each(["answer first", "event first"])(
    "shows a sent message once, its pending send gone on the %s",
    async (order) => {
      const { conversation, fake } = await ready(3);
      conversation.send("hi");
      expect(conversation.state().pending).toEqual([
        {
          nonce: `nonce-${nonces}`,
          text: "hi",
          sentAt: "2026-01-02T00:00:00.000Z",
          error: null,
          failed: false,
        },
      ]);
      const stored = fake.answerSend();
      if (order === "event first") conversation.receive(stored);
      await settle();
      conversation.receive(stored);
      expect(conversation.state().pending).toEqual([]);
      expect(seqs(conversation)).toEqual([1, 2, 3, 4]);
    },
  );

  it("keeps a failed send with its error and retries it with the same nonce", async () => {
    const { conversation, fake } = await ready(3);
    conversation.send("hi");
    const nonce = fake.sends[0]!.nonce;
    const refusal = { code: "rate_limited" };
    fake.failSend(0, refusal);
    await settle();
    expect(conversation.state().pending).toMatchObject([{ nonce, error: refusal, failed: true }]);
    conversation.retry(nonce);
    expect(fake.sends.map((send) => send.nonce)).toEqual([nonce]);
    expect(conversation.state().pending).toMatchObject([{ nonce, error: null, failed: false }]);
    fake.answerSend();
    await settle();
    expect(conversation.state().pending).toEqual([]);
    expect(seqs(conversation).at(-1)).toBe(4);
    conversation.retry(nonce); // nothing is failed any more
    expect(fake.sends).toEqual([]);
  });

  it("reloads the newest page for a send made while reading the past", async () => {
    const { conversation, fake } = await ready(50);
    arrive(fake, conversation, 150);
    conversation.setFollowing(false);
    arrive(fake, conversation, 5);
    expect(conversation.state().hasNewer).toBe(true);
    conversation.setFollowing(true);
    conversation.send("back to now");
    expect(fake.pages.map((request) => request.query)).toEqual([{ limit: 50 }]);
    fake.answerPage();
    await settle();
    expect(seqs(conversation)).toEqual(range(156, 205));
    fake.answerSend();
    await settle();
    expect(seqs(conversation).at(-1)).toBe(206);
    expect(conversation.state().pending).toEqual([]);
  });

  it("discards a pending send", async () => {
    const { conversation, fake } = await ready(1);
    conversation.send("oops");
    fake.failSend();
    await settle();
    conversation.discard(`nonce-${nonces}`);
    expect(conversation.state().pending).toEqual([]);
  });
});

it("starts from the shared initial state", () => {
  const conversation = createConversation(manualSource([]).source, () => {}, options);
  expect(conversation.state()).toBe(initialConversationState);
});
