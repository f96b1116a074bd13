// The reference service under bad input: malformed and oversized bodies, unknown paths, path
// traversal into the UI folder, raw garbage, and a bounded random-body fuzz of every JSON
// endpoint. Every refusal is a clear 4xx and the service keeps serving.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startService, type ServiceHandle } from "../lib/service";
import { call, register, type Account, type Answer } from "./service-client";

let service: ServiceHandle;
let account: Account;
let ui: string;
beforeAll(async () => {
  ui = mkdtempSync(join(tmpdir(), "quib-ui-"));
  mkdirSync(join(ui, "assets"));
  writeFileSync(join(ui, "index.html"), "<!doctype html><title>Quib</title>");
  writeFileSync(join(ui, "assets", "main-abc123.js"), "console.log(1);");
  writeFileSync(join(ui, "secret.txt.bak"), "not a page");
  service = await startService({ ui });
  account = await register(service);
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
  ];
  function value(depth: number): unknown {
    const kind = Math.floor(random() * (depth > 3 ? 5 : 7));
    switch (kind) {
      case 0:
        return null;
      case 1:
        return random() < 0.5;
      case 2:
        return pick([0, -1, 1e308, 3.5, 2 ** 53]);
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
});
