import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createReadPositionSender } from "./readPositionSender";

// Sends recorded as "time path seq"; the service answers each by the queued outcome.
const sent: string[] = [];
let failNext = false;

beforeEach(() => {
  vi.useFakeTimers();
  sent.length = 0;
  failNext = false;
  vi.stubGlobal("location", { origin: "https://quib.example" });
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    const path = url.replace("https://quib.example", "");
    sent.push(`${Date.now() - start} ${init.method} ${path} ${JSON.parse(String(init.body)).seq}`);
    if (failNext) {
      failNext = false;
      throw new TypeError("Failed to fetch");
    }
    return new Response(null, { status: 204 });
  });
  start = Date.now();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

let start = 0;
const sender = () =>
  createReadPositionSender<string, string>(
    (room, channel) => `/api/channels/${channel}/rooms/${room}/read`,
  );

describe("read position sender", () => {
  it("sends 5 at once and merges 6 and 7 into one send 2000 ms later", async () => {
    const reads = sender();
    reads.mark("r1", "c1", 5);
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(50);
    reads.mark("r1", "c1", 6);
    await vi.advanceTimersByTimeAsync(50);
    reads.mark("r1", "c1", 7);
    await vi.advanceTimersByTimeAsync(1899);
    expect(sent).toEqual(["0 PUT /api/channels/c1/rooms/r1/read 5"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([
      "0 PUT /api/channels/c1/rooms/r1/read 5",
      "2000 PUT /api/channels/c1/rooms/r1/read 7",
    ]);
  });

  it("sends nothing for a position at or below the highest asked for", async () => {
    const reads = sender();
    reads.mark("r1", "c1", 5);
    await vi.advanceTimersByTimeAsync(3000);
    reads.mark("r1", "c1", 5);
    reads.mark("r1", "c1", 3);
    await vi.advanceTimersByTimeAsync(3000);
    expect(sent).toHaveLength(1);
  });

  it("keeps conversations apart", async () => {
    const reads = sender();
    reads.mark("r1", "c1", 5);
    reads.mark("r2", "c1", 9);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([
      "0 PUT /api/channels/c1/rooms/r1/read 5",
      "0 PUT /api/channels/c1/rooms/r2/read 9",
    ]);
  });

  it("after a failed send starts afresh and sends the next mark at once", async () => {
    const reads = sender();
    failNext = true;
    reads.mark("r1", "c1", 5);
    await vi.advanceTimersByTimeAsync(100);
    reads.mark("r1", "c1", 5);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([
      "0 PUT /api/channels/c1/rooms/r1/read 5",
      "100 PUT /api/channels/c1/rooms/r1/read 5",
    ]);
  });

  it("keeps the record of a failed send when a newer mark is already waiting", async () => {
    const reads = sender();
    let fail: (error: Error) => void = () => {};
    vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
      sent.push(`${Date.now() - start} ${JSON.parse(String(init.body)).seq}`);
      return sent.length === 1
        ? new Promise((_, reject) => (fail = reject))
        : Promise.resolve(new Response(null, { status: 204 }));
    });
    reads.mark("r1", "c1", 5);
    await vi.advanceTimersByTimeAsync(10);
    reads.mark("r1", "c1", 6);
    fail(new TypeError("Failed to fetch"));
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent).toEqual(["0 5", "2000 6"]);
  });

  it.each([
    { name: "forget", run: (reads: ReturnType<typeof sender>) => reads.forget("r1") },
    { name: "forgetGroup", run: (reads: ReturnType<typeof sender>) => reads.forgetGroup("c1") },
    { name: "clear", run: (reads: ReturnType<typeof sender>) => reads.clear() },
  ])("$name cancels a pending send and starts the conversation afresh", async ({ run }) => {
    const reads = sender();
    reads.mark("r1", "c1", 5);
    reads.mark("r9", "c9", 1);
    await vi.advanceTimersByTimeAsync(0);
    reads.mark("r1", "c1", 6);
    run(reads);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent.filter((line) => line.includes("r1"))).toHaveLength(1);
    reads.mark("r1", "c1", 2);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.at(-1)).toBe("5000 PUT /api/channels/c1/rooms/r1/read 2");
  });
});
