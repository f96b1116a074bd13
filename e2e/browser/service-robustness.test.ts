// The reference service under bad input: malformed and oversized bodies, unknown paths, path
// traversal into the UI folder, raw garbage, and a bounded random-body fuzz of every JSON
// endpoint, of channel path segments and of message page queries. Every refusal is a clear 4xx,
// changes nothing, and the service keeps serving.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startService, type ServiceHandle } from "../lib/service";
import {
  befriend,
  call,
  channelWith,
  ok,
  register,
  type Account,
  type Answer,
} from "./service-client";

let service: ServiceHandle;
let account: Account;
let ui: string;
// The account's channel, with a second member, a room of a few messages, a room of more than a
// page and an invite.
const place = { channel: "", room: "", paged: "", invite: "", bob: "", carol: "" };
const pagedMessages = 105;
beforeAll(async () => {
  ui = mkdtempSync(join(tmpdir(), "quib-ui-"));
  mkdirSync(join(ui, "assets"));
  writeFileSync(join(ui, "index.html"), "<!doctype html><title>Quib</title>");
  writeFileSync(join(ui, "assets", "main-abc123.js"), "console.log(1);");
  writeFileSync(join(ui, "secret.txt.bak"), "not a page");
  // The fuzz sends many messages and unknown invite codes; their limits would answer it first.
  service = await startService({
    ui,
    flags: [
      "--rate-limit",
      "message-send=100000/10,invite-account=100000/900,invite-address=100000/900," +
        "friend-request=100000/600,direct-send=100000/10,sign-in-account=100000/900," +
        "sign-in-account-slow=100000/900",
    ],
  });
  account = await register(service);
  const bob = await register(service);
  const channel = await channelWith(service, account, [bob]);
  const base = `/api/channels/${channel.id}`;
  const room = async (name: string) =>
    (
      await ok(service, "POST", `${base}/rooms`, {
        token: account.token,
        body: { kind: "text", name },
      })
    ).room.id;
  place.channel = channel.id;
  place.bob = bob.userId;
  // Bob is a friend with a direct chat; Carol has asked the account to be friends.
  await befriend(service, account, bob);
  await ok(service, "POST", `/api/direct-chats/${account.userId}/messages`, {
    token: bob.token,
    body: { text: "hello", nonce: "hello" },
  });
  const carol = await register(service);
  await ok(service, "POST", "/api/friends/requests", {
    token: carol.token,
    body: { username: account.username },
  });
  place.carol = carol.userId;
  place.room = await room("fuzz");
  place.paged = await room("paged");
  const invite = await ok(service, "POST", `${base}/invites`, {
    token: account.token,
    body: { expiresIn: 3600, maxUses: 0 },
  });
  place.invite = invite.invite.id;
  for (let i = 0; i < pagedMessages; i++)
    await ok(service, "POST", `${base}/rooms/${place.paged}/messages`, {
      token: account.token,
      body: { text: `page ${i}`, nonce: `page-${i}` },
    });
});
afterAll(async () => {
  await service?.dispose();
});

async function stillServing() {
  const answer = await call(service, "GET", "/api/features");
  expect(answer.status).toBe(200);
}

function expectError(answer: Pick<Answer, "status" | "body">, status: number, code: string) {
  expect(answer.status).toBe(status);
  expect(answer.body).toEqual({ error: code, message: expect.stringMatching(/\.$/) });
}

// Sends bytes as they are and answers what came back before the server closed or went quiet.
function raw(request: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = connect(service.port, "127.0.0.1");
    let answer = "";
    socket.on("data", (chunk) => {
      answer += chunk.toString();
      if (/\r\n\r\n/.test(answer)) {
        const length = /content-length: (\d+)/i.exec(answer);
        const body = answer.slice(answer.indexOf("\r\n\r\n") + 4);
        if (length && body.length >= Number(length[1])) socket.end();
      }
    });
    socket.on("end", () => resolve(answer));
    socket.on("close", () => resolve(answer));
    socket.on("error", reject);
    socket.write(request);
  });
}

describe("bodies", () => {
  test.each([
    ["malformed JSON", "{username:", 400, "invalid_body"],
    ["an array", "[]", 400, "invalid_body"],
    ["a string", '"hello"', 400, "invalid_body"],
    ["an empty body", "", 400, "invalid_body"],
    [
      "invalid UTF-8",
      Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]),
      400,
      "invalid_body",
    ],
    [
      "a missing member",
      JSON.stringify({ username: "abc", transport: "bearer" }),
      400,
      "invalid_body",
    ],
    [
      "a number as password",
      JSON.stringify({ username: "abc", password: 12345678, transport: "bearer" }),
      400,
      "invalid_body",
    ],
  ])("%s is refused clearly", async (_, body, status, code) => {
    const answer = await call(service, "POST", "/api/session", {
      raw: body,
      headers: { "Content-Type": "application/json" },
    });
    expectError(answer, status, code);
    await stillServing();
  });

  test("a member of the wrong type is named in the message", async () => {
    const answer = await call(service, "POST", "/api/session", {
      body: { username: ["abc"], password: "long enough", transport: "bearer" },
    });
    expect(answer.body.message).toContain("username");
  });

  test("a 10 MiB body is too_large, and the service keeps serving", async () => {
    const big = "x".repeat(10 * 1024 * 1024);
    const answer = await call(service, "POST", "/api/session", {
      raw: big,
      headers: { "Content-Type": "application/json" },
    });
    expectError(answer, 413, "too_large");
    await stillServing();
  });

  test("a body just above 64 KiB is too_large, one below is read", async () => {
    const padding = (size: number) => JSON.stringify({ nickname: "Ada", pad: "p".repeat(size) });
    const over = await call(service, "PATCH", "/api/profile", {
      token: account.token,
      raw: padding(64 * 1024),
      headers: { "Content-Type": "application/json" },
    });
    expect(over.status).toBe(413);
    const under = await call(service, "PATCH", "/api/profile", {
      token: account.token,
      raw: padding(60 * 1024),
      headers: { "Content-Type": "application/json" },
    });
    expect(under.status).toBe(200);
  });
});

describe("paths", () => {
  test("an unknown API path is not_found and a wrong method is method_not_allowed", async () => {
    expectError(await call(service, "GET", "/api/nothing/here"), 404, "not_found");
    const wrong = await call(service, "PUT", "/api/session", { token: account.token, body: {} });
    expectError(wrong, 405, "method_not_allowed");
    expect(wrong.headers.get("allow")).toMatch(/POST/);
  });

  test.each([
    "/../../../../etc/passwd",
    "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
    "/assets/..%2f..%2f..%2fetc%2fpasswd",
    "/assets/%2e%2e/%2e%2e/etc/passwd",
    "/..%5c..%5cetc%5cpasswd",
    "/index.html%00.js",
  ])("%s is refused without leaving the UI folder", async (path) => {
    const answer = await raw(
      `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`,
    );
    expect(answer).toMatch(/^HTTP\/1\.1 400 /);
    expect(answer).not.toContain("root:");
    await stillServing();
  });

  test("client routes answer the document with the content security policy; missing files stay missing", async () => {
    const page = await fetch(`${service.origin}/reset-password`, {
      headers: { Accept: "text/html" },
    });
    expect(page.status).toBe(200);
    expect(await page.text()).toContain("<title>Quib</title>");
    const policy = page.headers.get("content-security-policy") ?? "";
    expect(policy).toContain("default-src 'self'");
    expect(policy).toContain("script-src 'self' 'wasm-unsafe-eval'");
    expect(policy).toContain(`connect-src 'self' ws://127.0.0.1:${service.port}`);
    expect(policy).toContain("frame-ancestors 'none'");

    const asset = await fetch(`${service.origin}/assets/main-abc123.js`);
    expect(asset.status).toBe(200);
    expect(asset.headers.get("content-type")).toMatch(/^text\/javascript/);
    expect(asset.headers.get("cache-control")).toContain("immutable");
    expect((await fetch(`${service.origin}/assets/missing.js`)).status).toBe(404);
    expect((await fetch(`${service.origin}/`)).headers.get("content-type")).toMatch(/^text\/html/);
  });

  test("garbage instead of HTTP gets 400 and the service keeps serving", async () => {
    const answer = await raw("HELLO THERE\r\n\r\n");
    expect(answer).toMatch(/^HTTP\/1\.1 400 /);
    const huge = await raw(`GET / HTTP/1.1\r\nHost: x\r\nX-Big: ${"a".repeat(64 * 1024)}\r\n\r\n`);
    expect(huge).toMatch(/^HTTP\/1\.1 4\d\d /);
    await stillServing();
  });
});

describe("fuzz", () => {
  // A small deterministic generator, so a failure repeats.
  let seed = 20261219;
  const random = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x80000000;
  };
  const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
  const strings = [
    "",
    " ",
    "a",
    "ab",
    "abc_def",
    "x".repeat(300),
    "😀".repeat(40),
    "\u0000",
    "é",
    "bearer",
    "cookie",
    "a@b.co",
    "A".repeat(43),
    "text",
    "voice",
    "admin",
    "member",
    "\ud800",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  ];
  function value(depth: number): unknown {
    const kind = Math.floor(random() * (depth > 3 ? 5 : 7));
    switch (kind) {
      case 0:
        return null;
      case 1:
        return random() < 0.5;
      case 2:
        return pick([0, -1, 1e308, 3.5, 2 ** 53, 10 ** 9, 2 ** 64, -(2 ** 63), 100, 101]);
      case 3:
        return pick(strings);
      case 4:
        return pick(strings) + Math.floor(random() * 1000);
      case 5:
        return Array.from({ length: Math.floor(random() * 4) }, () => value(depth + 1));
      default:
        return object(depth + 1);
    }
  }
  const members = [
    "username",
    "password",
    "transport",
    "email",
    "address",
    "token",
    "nickname",
    "seq",
    "name",
    "kind",
    "position",
    "role",
    "text",
    "nonce",
    "expiresIn",
    "maxUses",
    "code",
  ];
  function object(depth: number): Record<string, unknown> {
    const result: Record<string, unknown> = {};
    for (const member of members) if (random() < 0.6) result[member] = value(depth);
    return result;
  }
  function body(): string {
    const kind = random();
    if (kind < 0.7) return JSON.stringify(object(0));
    if (kind < 0.8) return JSON.stringify(value(0));
    if (kind < 0.9) return "[".repeat(5000) + "]".repeat(5000);
    const bytes = Array.from({ length: Math.floor(random() * 200) }, () =>
      Math.floor(random() * 256),
    );
    return Buffer.from(bytes).toString("latin1");
  }

  const endpoints: Array<[string, string]> = [
    ["POST", "/api/session"],
    ["POST", "/api/account"],
    ["PATCH", "/api/profile"],
    ["PUT", "/api/account/email"],
    ["POST", "/api/account/email/confirm"],
    ["POST", "/api/password-resets"],
    ["POST", "/api/password-resets/use"],
    ["POST", "/api/realtime/tickets"],
    ["DELETE", "/api/account/email/pending"],
    ["POST", "/api/account/email/pending/resend"],
  ];

  test.each(endpoints)(
    "random bodies to %s %s never crash it or answer 500",
    async (method, path) => {
      for (let i = 0; i < 40; i++) {
        const sent = body();
        const answer = await call(service, method, path, {
          raw: sent,
          token: random() < 0.5 ? account.token : undefined,
          headers: { "Content-Type": "application/json" },
        });
        expect(answer.status, `${method} ${path} with ${sent.slice(0, 200)}`).toBeLessThan(500);
        if (answer.status >= 400) {
          expect(typeof answer.body?.error).toBe("string");
          expect(typeof answer.body?.message).toBe("string");
        }
      }
      await stillServing();
    },
  );

  // Bodies shaped like what an endpoint reads, so that most get past the types to its rules:
  // each member mostly of its type with edge values, sometimes missing or of another type,
  // sometimes with strangers beside it, sometimes with a string of bytes that are no UTF-8.
  type Member = "string" | "integer" | "code" | readonly string[];
  const edgeStrings = [
    ...strings,
    "a".repeat(40),
    "a".repeat(41),
    "😀".repeat(41),
    " \t padded \n ",
    "\u200b",
    "\u202e rtl",
    "\ue000",
    "x".repeat(5000),
  ];
  const integers = [0, 1, -1, 2, 99, 100, 101, 3600, 2592000, 2592001, 10 ** 9, 2 ** 31, 2 ** 53];
  const numbers = [...integers, 2 ** 64, -(2 ** 63), 1e308, 3.5, -0.5];
  const base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  const codeLike = () => {
    const length = pick([26, 26, 25, 27, 0]);
    const code = Array.from({ length }, () => pick([...base32])).join("");
    return random() < 0.2 ? code.toLowerCase() : code;
  };
  function typed(member: Member): unknown {
    if (random() < 0.2) return value(1);
    if (member === "string") return pick(edgeStrings);
    if (member === "integer") return pick(numbers);
    if (member === "code") return codeLike();
    return pick([...member, "", "Admin", "owner"]);
  }
  function shaped(schema: Record<string, Member>): string | Uint8Array {
    const sent: Record<string, unknown> = random() < 0.2 ? object(1) : {};
    for (const [name, member] of Object.entries(schema))
      if (random() < 0.9) sent[name] = typed(member);
    if (random() > 0.15) return JSON.stringify(sent);
    const names = Object.keys(schema);
    const [head, tail] = JSON.stringify({ ...sent, [pick(names)]: "\u0001" }).split("\\u0001");
    const bytes = pick([[0xff], [0xc0, 0xaf], [0xed, 0xa0, 0x80], [0xe2, 0x82], [0xf8, 0x88]]);
    return Buffer.concat([Buffer.from(head!), Buffer.from(bytes), Buffer.from(tail!)]);
  }
  const shown = (sent: string | Uint8Array) =>
    (typeof sent === "string" ? sent : Buffer.from(sent).toString("latin1")).slice(0, 200);
  const fill = (template: string) =>
    template.replace(/\{(\w+)\}/g, (whole, name: string) =>
      name in place ? encodeURIComponent(place[name as keyof typeof place]) : whole,
    );

  // Invites the fuzz makes with a short lifetime may expire while it runs and leave the list on
  // their own; only those that outlive the whole run count as state.
  const outlivesTheRun = Date.now() + 10 * 60 * 1000;
  const lasting = (answer: { invites?: Array<{ expiresAt: string }> }) => ({
    ...answer,
    invites: answer.invites?.filter((invite) => Date.parse(invite.expiresAt) > outlivesTheRun),
  });

  // What the account can see of its channel, read through the API.
  async function channelState() {
    const get = async (path: string) =>
      (await call(service, "GET", path, { token: account.token })).body;
    const base = `/api/channels/${place.channel}`;
    return {
      channels: await get("/api/channels"),
      members: await get(`${base}/members`),
      rooms: await get(`${base}/rooms`),
      messages: await get(`${base}/rooms/${place.room}/messages?limit=100`),
      invites: lasting(await get(`${base}/invites`)),
      unread: await get("/api/unread"),
    };
  }

  function expectRefusal(answer: Answer, what: string) {
    expect(answer.status, what).toBeGreaterThanOrEqual(400);
    expect(answer.status, what).toBeLessThan(500);
    expect(typeof answer.body?.error, what).toBe("string");
    expect(typeof answer.body?.message, what).toBe("string");
  }

  // Sends shaped and random bodies; each is applied or refused with a 4xx that leaves `state`
  // as it was.
  async function fuzzShaped(
    method: string,
    template: string,
    schema: Record<string, Member>,
    state: () => Promise<unknown>,
  ) {
    const path = fill(template);
    let before = await state();
    for (let i = 0; i < 40; i++) {
      const sent = random() < 0.1 ? body() : shaped(schema);
      const answer = await call(service, method, path, {
        raw: sent,
        token: random() < 0.8 ? account.token : undefined,
        headers: { "Content-Type": "application/json" },
      });
      const what = `${method} ${path} with ${shown(sent)}`;
      expect(answer.status, what).toBeLessThan(500);
      const after = await state();
      if (answer.status >= 400) {
        expectRefusal(answer, what);
        expect(after, what).toEqual(before);
      }
      before = after;
    }
    await stillServing();
  }

  const name = { name: "string" } as const;
  const channelEndpoints: Array<[string, string, Record<string, Member>]> = [
    ["POST", "/api/channels", name],
    ["PATCH", "/api/channels/{channel}", name],
    ["PATCH", "/api/channels/{channel}/members/{bob}", { role: ["admin", "member"] }],
    ["POST", "/api/channels/{channel}/rooms", { kind: ["text", "voice"], ...name }],
    ["PATCH", "/api/channels/{channel}/rooms/{room}", name],
    ["PUT", "/api/channels/{channel}/rooms/{room}/position", { position: "integer" }],
    ["POST", "/api/channels/{channel}/rooms/{room}/messages", { text: "string", nonce: "string" }],
    ["PUT", "/api/channels/{channel}/rooms/{room}/read", { seq: "integer" }],
    ["POST", "/api/channels/{channel}/invites", { expiresIn: "integer", maxUses: "integer" }],
    ["POST", "/api/invites/preview", { code: "code" }],
    ["POST", "/api/invites/accept", { code: "code" }],
  ];

  test.each(channelEndpoints)(
    "random bodies to %s %s are applied or refused clearly, and a refusal changes nothing",
    (method, template, schema) => fuzzShaped(method, template, schema, channelState),
  );

  // What the account can see of its people, read through the API.
  async function peopleState() {
    const get = async (path: string) =>
      (await call(service, "GET", path, { token: account.token })).body;
    return {
      friends: await get("/api/friends"),
      blocks: await get("/api/blocks"),
      chats: await get("/api/direct-chats"),
      messages: await get(`/api/direct-chats/${place.bob}/messages?limit=100`),
      profile: (await get("/api/session")).user ?? null,
    };
  }

  const peopleEndpoints: Array<[string, string, Record<string, Member>]> = [
    ["POST", "/api/friends/requests", { username: "string" }],
    ["POST", "/api/direct-chats/{bob}/messages", { text: "string", nonce: "string" }],
    ["PUT", "/api/direct-chats/{bob}/read", { seq: "integer" }],
    [
      "POST",
      "/api/direct-chats/{bob}/invites",
      { channelId: "string", expiresIn: "integer", nonce: "string" },
    ],
    ["POST", "/api/direct-chats/{carol}/messages", { text: "string", nonce: "string" }],
    ["PATCH", "/api/profile", { nickname: "string" }],
    ["DELETE", "/api/account", { password: "string" }],
  ];

  test.each(peopleEndpoints)(
    "random bodies to the people endpoint %s %s are applied or refused clearly, and a refusal changes nothing",
    (method, template, schema) => fuzzShaped(method, template, schema, peopleState),
  );

  test("unknown, malformed and hostile path segments are refused and change nothing", async () => {
    const segments = [
      "no-such-id",
      "%FF%FE",
      "%00",
      "%C0%AF",
      "%ED%A0%80",
      "x".repeat(3000),
      "%2e%2e",
      "%F0%9F%98%80",
      "-1",
      "1e309",
      "%20",
      "a%2Fb",
    ];
    const requests: Array<[string, string, unknown]> = [
      ["GET", "/api/channels/{x}/members", undefined],
      ["PATCH", "/api/channels/{x}", { name: "Fine" }],
      ["DELETE", "/api/channels/{x}", undefined],
      ["PATCH", "/api/channels/{channel}/members/{x}", { role: "member" }],
      ["DELETE", "/api/channels/{channel}/members/{x}", undefined],
      ["PATCH", "/api/channels/{channel}/rooms/{x}", { name: "fine" }],
      ["DELETE", "/api/channels/{channel}/rooms/{x}", undefined],
      ["PUT", "/api/channels/{channel}/rooms/{x}/position", { position: 0 }],
      ["GET", "/api/channels/{channel}/rooms/{x}/messages?limit=10", undefined],
      ["POST", "/api/channels/{channel}/rooms/{x}/messages", { text: "hi", nonce: "path" }],
      ["PUT", "/api/channels/{channel}/rooms/{x}/read", { seq: 1 }],
      ["DELETE", "/api/channels/{channel}/invites/{x}", undefined],
      ["POST", "/api/invites/{x}/accept", undefined],
    ];
    const before = await channelState();
    for (const segment of segments)
      for (const [method, template, sentBody] of requests) {
        const path = fill(template).replace("{x}", segment);
        const answer = await call(service, method, path, { token: account.token, body: sentBody });
        expectRefusal(answer, `${method} ${path.slice(0, 200)}`);
      }
    // Asking about somebody unknown finds nothing.
    for (const segment of segments) {
      const shared = await call(service, "GET", `/api/channels?member=${segment}`, {
        token: account.token,
      });
      if (shared.status === 200) expect(shared.body, segment).toEqual({ channels: [] });
      else expectRefusal(shared, `member=${segment.slice(0, 100)}`);
      const presence = await call(service, "GET", `/api/presence?user=${segment}`, {
        token: account.token,
      });
      if (presence.status === 200) expect(presence.body, segment).toEqual({ online: [] });
      else expectRefusal(presence, `user=${segment.slice(0, 100)}`);
    }
    expect(await channelState()).toEqual(before);
    await stillServing();
  });

  test("a message page answers at most 100 messages in order within its cursor, or refuses", async () => {
    const numbers = [
      "0",
      "-1",
      "1",
      "100",
      "101",
      String(10 ** 9),
      "1e309",
      "99999999999999999999",
      "-9223372036854775808",
      "abc",
      "",
      "1.5",
      "0x10",
      "+5",
      "%FF",
    ];
    const queries = [
      ...numbers.map((limit) => `limit=${limit}`),
      ...numbers.map((before) => `limit=50&before=${before}`),
      ...numbers.map((after) => `limit=50&after=${after}`),
      "",
      "limit=10&limit=20",
    ];
    const path = `/api/channels/${place.channel}/rooms/${place.paged}/messages`;
    for (const query of queries) {
      const answer = await call(service, "GET", `${path}?${query}`, { token: account.token });
      if (answer.status >= 400) {
        expectRefusal(answer, query);
        continue;
      }
      expect(answer.status, query).toBe(200);
      const seqs: number[] = answer.body.messages.map((m: { seq: number }) => m.seq);
      expect(seqs.length, query).toBeLessThanOrEqual(100);
      seqs.forEach((seq, i) => {
        expect(seq, query).toBeGreaterThanOrEqual(1);
        expect(seq, query).toBeLessThanOrEqual(pagedMessages);
        if (i > 0) expect(seq, query).toBe(seqs[i - 1]! + 1);
      });
      const before = /before=(\d+)(&|$)/.exec(query);
      if (before && seqs.length) expect(seqs.at(-1)!, query).toBeLessThan(Number(before[1]));
      const after = /after=(\d+)(&|$)/.exec(query);
      if (after && seqs.length) expect(seqs[0]!, query).toBeGreaterThan(Number(after[1]));
    }
    // The cap holds where more than a page exists.
    const all = await ok(service, "GET", `${path}?limit=100`, { token: account.token });
    expect(all.messages.map((m: { seq: number }) => m.seq)).toEqual(
      Array.from({ length: 100 }, (_, i) => pagedMessages - 99 + i),
    );
    await stillServing();
  });
});
