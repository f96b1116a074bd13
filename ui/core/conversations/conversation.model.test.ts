// A randomised check of the conversation against a reference log: live messages delivered at
// once, late, out of order or never; page and send answers delayed, reordered or failed; catch-ups
// and sends at any time. After every step the window is a consecutive, duplicate-free run of the
// log of at most 200; once everything settles and it catches up, it ends at the log's newest end.
import { describe, expect, it } from "vitest";
import { manualSource, message, messages, settle } from "../../test/conversationSource";
import { createConversation, type Conversation } from "./conversation";
import type { Message } from "./message";

// mulberry32: small, fast and the same on every machine.
function randomFrom(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// What is wrong with the window, or "" (checked in plain code: thousands of steps run).
function windowProblem(conversation: Conversation, log: readonly Message[]): string {
  const { messages: window, pending } = conversation.state();
  if (window.length > 200) return `the window holds ${window.length}`;
  for (const [index, entry] of window.entries()) {
    const before = window[index - 1];
    if (before && entry.seq !== before.seq + 1) return `seq ${entry.seq} follows ${before.seq}`;
    if (entry.id !== log[entry.seq - 1]?.id) return `seq ${entry.seq} is not the log's`;
  }
  const shown = new Set(window.map((entry) => entry.nonce).filter(Boolean));
  const twice = pending.find((send) => shown.has(send.nonce));
  return twice ? `${twice.nonce} is both pending and shown` : "";
}

function checkWindow(conversation: Conversation, log: readonly Message[], step: string) {
  const problem = windowProblem(conversation, log);
  if (problem) expect(problem, step).toBe("");
}

async function runSeed(seed: number, steps: number) {
  const random = randomFrom(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)]!;
  const fake = manualSource(messages(1, Math.floor(random() * 300)));
  let nonces = 0;
  const conversation = createConversation(fake.source, () => {}, {
    newNonce: () => `n${seed}-${++nonces}`,
  });
  const late: Message[] = [];
  const deliver = (entry: Message) => {
    const roll = random();
    if (roll < 0.6) conversation.receive(entry);
    else if (roll < 0.9) late.push(entry);
    // else the event is lost
  };

  void conversation.load();
  const actions: Array<[string, () => void]> = [
    [
      "live",
      () => {
        const entry = message(fake.log.length + 1);
        fake.log.push(entry);
        deliver(entry);
      },
    ],
    [
      "late",
      () => {
        if (late.length)
          conversation.receive(late.splice(Math.floor(random() * late.length), 1)[0]!);
      },
    ],
    [
      "page",
      () => {
        if (fake.pages.length) fake.answerPage(Math.floor(random() * fake.pages.length));
      },
    ],
    [
      "page fails",
      () => {
        if (fake.pages.length && random() < 0.3)
          fake.failPage(Math.floor(random() * fake.pages.length));
      },
    ],
    ["send", () => conversation.send("text")],
    [
      "send answered",
      () => {
        if (!fake.sends.length) return;
        const stored = fake.answerSend(Math.floor(random() * fake.sends.length));
        deliver(stored);
      },
    ],
    [
      "send fails",
      () => {
        if (fake.sends.length && random() < 0.3)
          fake.failSend(Math.floor(random() * fake.sends.length));
      },
    ],
    [
      "retry",
      () => {
        const failed = conversation.state().pending.filter((send) => send.failed);
        if (failed.length) conversation.retry(pick(failed).nonce);
      },
    ],
    ["older", () => void conversation.loadOlder()],
    ["newer", () => void conversation.loadNewer()],
    ["catch up", () => void conversation.catchUp()],
    ["load", () => void conversation.load()],
    ["follow", () => conversation.setFollowing(random() < 0.6)],
  ];

  for (let step = 0; step < steps; step += 1) {
    const [name, act] = pick(actions);
    act();
    await settle();
    checkWindow(conversation, fake.log, `seed ${seed}, step ${step}: ${name}`);
  }

  // Quiet: everything in flight arrives, failed sends are retried, the view goes to the newest
  // end and a resync catches up.
  const drain = async () => {
    for (
      let round = 0;
      round < 200 && (fake.pages.length || fake.sends.length || late.length);
      round += 1
    ) {
      while (late.length) conversation.receive(late.shift()!);
      if (fake.pages.length) fake.answerPage();
      if (fake.sends.length) conversation.receive(fake.answerSend());
      await settle();
      for (const send of conversation.state().pending)
        if (send.failed) conversation.retry(send.nonce);
    }
  };
  await drain();
  conversation.setFollowing(true);
  for (let round = 0; round < 20 && conversation.state().hasNewer; round += 1) {
    void conversation.loadNewer();
    await drain();
  }
  void conversation.catchUp();
  await drain();
  const { status, messages: window, pending, hasNewer } = conversation.state();
  const context = `seed ${seed}, quiet`;
  checkWindow(conversation, fake.log, context);
  expect(status, context).toBe("ready");
  expect(hasNewer, context).toBe(false);
  expect(pending, context).toEqual([]);
  expect(window.at(-1)?.seq ?? 0, context).toBe(fake.log.length);
}

describe("conversation model check", () => {
  const base = Number(process.env.QUIB_MODEL_SEED ?? 20261219);
  it("keeps the window consistent under random interleavings", { timeout: 60_000 }, async () => {
    for (let index = 0; index < 40; index += 1) {
      const seed = base + index;
      try {
        await runSeed(seed, 250);
      } catch (failure) {
        console.error(
          `conversation model check failed with seed ${seed} (QUIB_MODEL_SEED=${seed})`,
        );
        throw failure;
      }
    }
  });
});
