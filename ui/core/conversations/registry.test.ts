import { describe, expect, it, vi } from "vitest";
import { manualSource, message, messages, settle } from "../../test/conversationSource";
import { initialConversationState } from "./conversation";
import { createConversationRegistry } from "./registry";

// A registry whose conversations each read their own log of `size` messages.
function registry(size = 60) {
  const sources = new Map<string, ReturnType<typeof manualSource>>();
  const sourceFor = vi.fn((key: string) => {
    const fake = manualSource(messages(1, size));
    sources.set(key, fake);
    return fake.source;
  });
  const conversations = createConversationRegistry<string, string>(sourceFor);
  const answerAll = async () => {
    for (const fake of sources.values()) while (fake.pages.length) fake.answerPage();
    await settle();
  };
  return { conversations, sources, sourceFor, answerAll };
}

describe("conversation registry", () => {
  it("keeps one conversation per key while followed, loaded once", async () => {
    const { conversations, sourceFor, answerAll } = registry();
    const changes = vi.fn();
    conversations.subscribe(changes);
    expect(conversations.state("a")).toBe(initialConversationState);
    const release1 = conversations.follow("a", "g");
    const release2 = conversations.follow("a", "g");
    expect(sourceFor).toHaveBeenCalledTimes(1);
    await answerAll();
    expect(conversations.state("a").messages).toHaveLength(50);
    expect(changes).toHaveBeenCalled();
    release1();
    release1(); // once only
    release2();
    expect(conversations.get("a")).toBeDefined(); // at the newest end: kept
    conversations.receive("a", message(61));
    expect(conversations.state("a").messages.at(-1)?.seq).toBe(61);
    conversations.receive("unknown", message(1)); // nothing to deliver to
  });

  it("drops a conversation released while it shows the past", async () => {
    const { conversations, sources, answerAll } = registry(300);
    const release = conversations.follow("a", "g");
    await answerAll();
    const conversation = conversations.get("a")!;
    for (let page = 0; page < 4; page += 1) {
      void conversation.loadOlder();
      await answerAll();
    }
    expect(conversations.state("a").hasNewer).toBe(true);
    release();
    expect(conversations.get("a")).toBeUndefined();
    expect(conversations.state("a")).toBe(initialConversationState);
    expect(sources.get("a")!.pages).toEqual([]);
  });

  it("drops a group, and on resync catches up the watched and drops the others", async () => {
    const { conversations, sources, answerAll } = registry();
    conversations.follow("a", "g1");
    conversations.follow("b", "g1");
    const releaseC = conversations.follow("c", "g2");
    conversations.follow("d", "g2");
    await answerAll();
    conversations.dropGroup("g1");
    expect([conversations.get("a"), conversations.get("b")]).toEqual([undefined, undefined]);
    releaseC();
    conversations.resync();
    expect(conversations.get("c")).toBeUndefined();
    expect(sources.get("d")!.pages.map((request) => request.query)).toEqual([
      { after: 60, limit: 100 },
    ]);
    conversations.clear();
    expect(conversations.get("d")).toBeUndefined();
    sources.get("d")!.answerPage(); // after clear: ignored
    await settle();
    expect(conversations.state("d")).toBe(initialConversationState);
  });

  it("gives an author's new record to every conversation", async () => {
    const { conversations, answerAll } = registry(3);
    conversations.follow("a", "g");
    conversations.follow("b", "g");
    await answerAll();
    const author = conversations.state("a").messages[0]!.author;
    conversations.updateAuthor({ ...author, nickname: "Ada" });
    for (const key of ["a", "b"])
      expect(conversations.state(key).messages.map((entry) => entry.author.nickname)).toEqual([
        "Ada",
        "Ada",
        "Ada",
      ]);
  });
});
