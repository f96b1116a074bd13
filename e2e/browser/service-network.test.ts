// The reference service's network layer under pressure: connection caps, running out of file
// descriptors, many slow readers of a large file, and malformed WebSocket handshakes. Each
// case checks that the service answers clearly, stays cheap, and serves again afterwards.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { connect, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { useService } from "../lib/fixtures";
import type { ServiceHandle } from "../lib/service";
import { serviceSendQueues } from "../lib/socketQueues";
import { TestSocket } from "../lib/websocket";
import { call, channelWith, ok, register, socketUrl } from "./service-client";

// Linux routes all of 127.0.0.0/8 to loopback, so a test can be several clients at once.
const address = (n: number) => `127.0.0.${n}`;

function open(service: ServiceHandle, from: string): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const socket = connect({ port: service.port, host: "127.0.0.1", localAddress: from });
    socket.once("connect", () => resolve(socket));
    socket.once("error", reject);
  });
}

async function openMany(service: ServiceHandle, from: string, count: number): Promise<Socket[]> {
  const sockets = await Promise.all(Array.from({ length: count }, () => open(service, from)));
  for (const socket of sockets) socket.on("error", () => {});
  return sockets;
}

// One request on a fresh connection, and everything that came back until the server closed.
// A connection over a cap is answered before it sends anything, so this waits a moment for
// such an answer first and sends the request only when none came.
function probe(service: ServiceHandle, from = address(1), waitMs = 150): Promise<string> {
  return new Promise((resolve) => {
    const socket = connect({ port: service.port, host: "127.0.0.1", localAddress: from });
    let answer = "";
    const timer = setTimeout(
      () =>
        socket.write("GET /api/features HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
      waitMs,
    );
    socket.on("data", (chunk) => (answer += chunk.toString()));
    socket.on("close", () => {
      clearTimeout(timer);
      resolve(answer);
    });
    socket.on("error", () => {});
  });
}

async function eventually(check: () => Promise<boolean>, timeoutMs = 5_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error("the condition did not come true in time");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const served = async (service: ServiceHandle, from?: string) =>
  /^HTTP\/1\.1 200 /.test(await probe(service, from));

function expectBusy(answer: string) {
  expect(answer).toMatch(/^HTTP\/1\.1 503 /);
  const body = JSON.parse(answer.slice(answer.indexOf("\r\n\r\n") + 4));
  expect(body).toEqual({ error: "unavailable", message: expect.stringMatching(/\.$/) });
}

// User plus system CPU time of a process, in clock ticks (1/100 s).
function cpuTicks(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]!.split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

function rssMiB(pid: number): number {
  const line = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(line![1]) / 1024;
}

const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe("connection caps", () => {
  const service = useService({
    flags: ["--max-connections", "8", "--max-connections-per-address", "3"],
  });

  test("over a cap a connection gets 503 at once; others are served, and all are once closed", async () => {
    const held = await openMany(service, address(2), 3);
    expectBusy(await probe(service, address(2)));
    expect(await served(service, address(3))).toBe(true);

    // Fill the total (the start-up check's connection may or may not still count).
    await settle(100);
    held.push(
      ...(await openMany(service, address(3), 3)),
      ...(await openMany(service, address(4), 2)),
    );
    await settle(100);
    expectBusy(await probe(service, address(5)));

    for (const socket of held) socket.destroy();
    await eventually(() => served(service, address(2)));
    expect(await served(service, address(5))).toBe(true);
  });
});

describe("out of file descriptors", () => {
  const service = useService();

  test("the service waits instead of spinning, keeps serving open connections, and accepts again", async () => {
    const pid = service.pid();
    // A keep-alive connection opened before the descriptors run out.
    const kept = await open(service, address(1));
    let keptAnswer = "";
    kept.on("data", (chunk) => (keptAnswer += chunk.toString()));
    const askKept = async () => {
      keptAnswer = "";
      kept.write("GET /api/features HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      await eventually(async () => /\r\n\r\n\{.*\}$/s.test(keptAnswer));
      return keptAnswer;
    };
    expect(await askKept()).toMatch(/^HTTP\/1\.1 200 /);

    const soft = readFileSync(`/proc/${pid}/limits`, "utf8").match(/Max open files\s+(\d+)/)![1]!;
    const inUse = readdirSync(`/proc/${pid}/fd`).length;
    execFileSync("prlimit", ["--pid", String(pid), `--nofile=${inUse + 4}:`]);
    let flood: Socket[] = [];
    try {
      flood = await openMany(service, address(2), 20);
      await settle(300);
      const before = cpuTicks(pid);
      await settle(1_000);
      const spent = cpuTicks(pid) - before;
      console.log(`out of descriptors: ${spent} CPU ticks (1/100 s) in 1 s`);
      expect(spent).toBeLessThan(15);
      expect(await askKept()).toMatch(/^HTTP\/1\.1 200 /);
      expect(service.log()).toContain("accepting paused");
    } finally {
      for (const socket of flood) socket.destroy();
      execFileSync("prlimit", ["--pid", String(pid), `--nofile=${soft}:`]);
    }
    await eventually(() => served(service));
    kept.destroy();
  });
});

describe("many slow readers of a large file", () => {
  // Far larger than what the kernel's socket buffers take in for a reader that reads nothing.
  const size = 8 * 1024 * 1024;
  const ui = mkdtempSync(join(tmpdir(), "quib-ui-"));
  mkdirSync(join(ui, "assets"));
  writeFileSync(join(ui, "index.html"), "<!doctype html><title>Quib</title>");
  writeFileSync(join(ui, "assets", "index-abc123.js"), "x".repeat(size));
  const service = useService({ ui });
  afterAll(() => rmSync(ui, { recursive: true, force: true }));

  test("do not each hold a copy of it", async () => {
    const readers = 100;
    const pid = service.pid();
    // Warm up once, so the figure below is what the readers add.
    const first = await fetch(`${service.origin}/assets/index-abc123.js`);
    expect((await first.text()).length).toBe(size);
    const before = rssMiB(pid);
    const fileAnswers = () =>
      service
        .log()
        .split("\n")
        .filter((line) => / GET \(ui\) 200 /.test(line)).length;
    const answeredBefore = fileAnswers();
    const sockets: Socket[] = [];
    for (let n = 0; n < readers; n += 25) {
      const batch = await openMany(service, address(2 + n / 25), 25);
      for (const socket of batch) {
        socket.pause(); // reads nothing, so the server's writes stall
        socket.write("GET /assets/index-abc123.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      }
      sockets.push(...batch);
    }
    await eventually(async () => fileAnswers() - answeredBefore >= readers, 30_000);
    const addedKiB = (rssMiB(pid) - before) * 1024;
    console.log(
      `${readers} slow readers of ${size / 1024} KiB: the service's RSS grew by ` +
        `${Math.round(addedKiB)} KiB (${(addedKiB / readers).toFixed(1)} KiB a reader)`,
    );
    // A copy of the file per reader would leave MiBs each beyond what the kernel buffers.
    expect(addedKiB / readers).toBeLessThan(32);
    for (const socket of sockets) socket.destroy();
    await eventually(() => served(service));
    const again = await fetch(`${service.origin}/assets/index-abc123.js`);
    expect((await again.text()).length).toBe(size);
  });
});

describe("many slow readers of a large answer", () => {
  const service = useService({ flags: ["--rate-limit", "message-send=100000/10"] });

  test("hold no more than the service's budget for unread answers, and it is given back", async () => {
    // A page of 100 messages of 4000 emoji each: 1.6 MB of JSON.
    const account = await register(service);
    const channel = await channelWith(service, account);
    const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
      token: account.token,
      body: { kind: "text", name: "long" },
    });
    const base = `/api/channels/${channel.id}/rooms/${room.id}/messages`;
    for (let i = 0; i < 100; i++)
      await ok(service, "POST", base, {
        token: account.token,
        body: { text: "🦊".repeat(4000), nonce: `long-${i}` },
      });
    const page = `${base}?limit=100`;
    const { text } = await call(service, "GET", page, { token: account.token });
    expect(Buffer.byteLength(text)).toBeGreaterThan(1_600_000);
    const pid = service.pid();
    const before = rssMiB(pid);
    const pageLines = () =>
      service
        .log()
        .split("\n")
        .filter((line) => / GET \S+\/messages \d+ /.test(line));
    const answered = () => pageLines().length;
    const answeredBefore = answered();

    // Enough readers that a copy of the page each would take about 480 MiB.
    const readers = 300;
    const sockets = await openMany(service, address(2), readers);
    for (const socket of sockets) {
      socket.pause(); // reads nothing, so every answer waits in the service
      socket.write(
        `GET ${page} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${account.token}\r\n\r\n`,
      );
    }
    await eventually(async () => answered() - answeredBefore >= readers, 30_000);
    // In the service's memory or in the kernel's buffers of its sockets: both are the service's.
    const heldMiB = rssMiB(pid) - before + serviceSendQueues(service.port) / 1024 / 1024;
    const refused = pageLines()
      .slice(answeredBefore)
      .filter((line) => / 503 /.test(line)).length;
    console.log(
      `${readers} readers of a 1.6 MB page that never read: the service holds ` +
        `${Math.round(heldMiB)} MiB more (its RSS and its sockets' send queues); ${refused} were answered 503`,
    );
    // 32 MiB of waiting answers, 256 KiB in each socket's kernel buffer, and what the workers'
    // page building leaves; a copy each would be about 480 MiB.
    expect(heldMiB).toBeLessThan(160);
    expect(refused).toBeGreaterThan(0);

    for (const socket of sockets) socket.destroy();
    await eventually(() => served(service, address(2)));
    // Given back: no more than the warm-up left.
    await eventually(async () => rssMiB(pid) - before < 32, 10_000);
  });
});

describe("WebSocket handshakes", () => {
  const service = useService();

  async function ticket(): Promise<string> {
    const account = await register(service);
    const answer = await call(service, "POST", "/api/realtime/tickets", { token: account.token });
    return answer.body.ticket;
  }

  // The head (and, for a refusal, the body) of the answer to a hand-written upgrade request.
  function upgrade(ticketValue: string, headers: Record<string, string | undefined>) {
    const lines = Object.entries({
      Host: "127.0.0.1",
      Connection: "Upgrade",
      Upgrade: "websocket",
      Origin: "quib://app",
      "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
      "Sec-WebSocket-Version": "13",
      ...headers,
    })
      .filter(([, value]) => value !== undefined)
      .map(([name, value]) => `${name}: ${value}\r\n`);
    const request = `GET /api/realtime?ticket=${ticketValue} HTTP/1.1\r\n${lines.join("")}\r\n`;
    return new Promise<{ status: number; headers: string; body: string }>((resolve, reject) => {
      const socket = connect(service.port, "127.0.0.1");
      let answer = "";
      const finish = () => {
        const split = answer.indexOf("\r\n\r\n");
        if (split < 0) return false;
        const head = answer.slice(0, split);
        const body = answer.slice(split + 4);
        const length = /content-length: (\d+)/i.exec(head);
        if (!head.startsWith("HTTP/1.1 101") && (!length || body.length < Number(length[1])))
          return false;
        socket.destroy();
        resolve({ status: Number(head.split(" ")[1]), headers: head, body });
        return true;
      };
      socket.on("data", (chunk) => {
        answer += chunk.toString();
        finish();
      });
      socket.on("close", () => finish() || reject(new Error(`no whole answer: ${answer}`)));
      socket.on("error", () => {});
      socket.write(request);
    });
  }

  test.each([
    ["no key", { "Sec-WebSocket-Key": undefined }, 400, "bad_request"],
    [
      "a key that is no base64",
      { "Sec-WebSocket-Key": "not a key at all!!!!!!==" },
      400,
      "bad_request",
    ],
    ["no Host", { Host: undefined }, 400, "bad_request"],
    ["version 8", { "Sec-WebSocket-Version": "8" }, 426, "upgrade_required"],
  ])(
    "a handshake with %s gets JSON and leaves the ticket unspent",
    async (_, headers, status, code) => {
      const unspent = await ticket();
      const refused = await upgrade(unspent, headers);
      expect(refused.status).toBe(status);
      expect(refused.headers).toMatch(/content-type: application\/json/i);
      expect(JSON.parse(refused.body)).toEqual({
        error: code,
        message: expect.stringMatching(/\.$/),
      });
      if (status === 426) expect(refused.headers).toMatch(/sec-websocket-version: 13/i);

      const socket = await TestSocket.connect(socketUrl(service, unspent), "quib://app");
      expect((await socket.nextJson()).type).toBe("ready");
      socket.destroy();
    },
  );

  test("no answer names the library behind the service", async () => {
    const opened = await upgrade(await ticket(), {});
    expect(opened.status).toBe(101);
    const answers = [
      opened.headers,
      (await upgrade(await ticket(), { "Sec-WebSocket-Version": "8" })).headers,
      await probe(service),
    ];
    for (const head of answers) {
      const server = /^server: (.*)$/im.exec(head)?.[1];
      expect(server ?? "quib", head).toBe("quib");
    }
  });
});
