// The reference service hands mail to an SMTP server when one is configured (instead of the
// outbox). A minimal SMTP receiver on loopback stands in for the mail server.
import { createServer, type Server } from "node:net";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startService, type ServiceHandle } from "../lib/service";
import { call, newUsername } from "./service-client";

interface Received {
  from: string;
  to: string[];
  data: string;
}

let smtp: Server;
let smtpPort = 0;
const received: Received[] = [];
let service: ServiceHandle;

beforeAll(async () => {
  smtp = createServer((socket) => {
    let buffer = "";
    let inData = false;
    let current: Received = { from: "", to: [], data: "" };
    socket.write("220 test.invalid ESMTP\r\n");
    socket.on("data", (chunk) => {
      buffer += chunk.toString("utf8");
      for (;;) {
        if (inData) {
          const end = buffer.indexOf("\r\n.\r\n");
          if (end < 0) return;
          current.data = buffer.slice(0, end);
          buffer = buffer.slice(end + 5);
          inData = false;
          received.push(current);
          current = { from: "", to: [], data: "" };
          socket.write("250 queued\r\n");
          continue;
        }
        const line = buffer.indexOf("\r\n");
        if (line < 0) return;
        const command = buffer.slice(0, line);
        buffer = buffer.slice(line + 2);
        const verb = command.slice(0, 4).toUpperCase();
        const mailbox = /<(.*)>/.exec(command)?.[1] ?? "";
        if (verb === "EHLO" || verb === "HELO") {
          socket.write("250-test.invalid\r\n250 8BITMIME\r\n");
        } else if (verb === "MAIL") {
          current.from = mailbox;
          socket.write("250 ok\r\n");
        } else if (verb === "RCPT") {
          current.to.push(mailbox);
          socket.write("250 ok\r\n");
        } else if (verb === "DATA") {
          inData = true;
          socket.write("354 go on\r\n");
        } else if (verb === "QUIT") {
          socket.end("221 bye\r\n");
        } else {
          socket.write("250 ok\r\n");
        }
      }
    });
  });
  await new Promise<void>((resolve) => smtp.listen(0, "127.0.0.1", resolve));
  const address = smtp.address();
  smtpPort = typeof address === "object" && address ? address.port : 0;
  service = await startService({
    env: { QUIB_SMTP_URL: `smtp://127.0.0.1:${smtpPort}` },
    flags: ["--mail-from", "Quib <quib@example.org>"],
  });
});

afterAll(async () => {
  await service?.dispose();
  smtp?.close();
});

test("a confirmation link goes to the SMTP server, not to the outbox", async () => {
  expect((await call(service, "GET", "/api/features")).body).toEqual({ email: true });
  const address = `smtp.${process.pid}@example.org`;
  const answer = await call(service, "POST", "/api/account", {
    body: { username: newUsername(), password: "long enough", email: address, transport: "bearer" },
  });
  expect(answer.status).toBe(200);

  const deadline = Date.now() + 10_000;
  while (received.length === 0 && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 50));
  expect(received).toHaveLength(1);
  const mail = received[0]!;
  expect(mail.from).toBe("quib@example.org");
  expect(mail.to).toEqual([address]);
  expect(mail.data).toMatch(/^From: Quib <quib@example\.org>\r\n/m);
  expect(mail.data).toMatch(new RegExp(`^To: ${address.replace(/\./g, "\\.")}\\r$`, "m"));
  expect(mail.data).toMatch(/^Subject: Confirm your email address for Quib\r$/m);
  expect(mail.data).toMatch(new RegExp(`${service.origin}/confirm-email#[A-Za-z0-9_-]{43}`));
  expect(service.outbox()).toEqual([]);
});
