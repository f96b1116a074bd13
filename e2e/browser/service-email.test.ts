// The reference service's features record, e-mail address, password reset and nickname, with
// the mails read from its outbox.
import { describe, expect, test } from "vitest";
import { useService } from "../lib/fixtures";
import type { Mail } from "../lib/service";
import {
  call,
  openSocket,
  register,
  signIn,
  signInWithCookie,
  type Account,
} from "./service-client";

const service = useService();

let addresses = 0;
function newAddress(): string {
  addresses += 1;
  return `person${addresses}.${process.pid}@example.org`;
}

// The first mail to the address among those written after the first `after` ones.
async function mailTo(address: string, after = 0): Promise<Mail> {
  const deadline = Date.now() + 5_000;
  for (;;) {
    const found = service
      .outbox()
      .slice(after)
      .find((mail) => mail.to === address);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no mail to ${address} arrived`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

function linkToken(mail: Mail, kind: "/confirm-email#" | "/reset-password#"): string {
  const link = mail.links.find((candidate) => candidate.startsWith(service.origin + kind));
  expect(link, `a ${kind} link in: ${mail.body}`).toBeDefined();
  const token = link!.slice((service.origin + kind).length);
  expect(token).toMatch(/^[A-Za-z0-9_-]{43}$/);
  return token;
}

async function confirmedAccount(): Promise<Account & { address: string }> {
  const address = newAddress();
  const account = await register(service, { email: address });
  const token = linkToken(await mailTo(address), "/confirm-email#");
  expect(
    (await call(service, "POST", "/api/account/email/confirm", { body: { token } })).status,
  ).toBe(200);
  return { ...account, address };
}

test("the features record says mail can be sent (the outbox)", async () => {
  const answer = await call(service, "GET", "/api/features");
  expect(answer.status).toBe(200);
  expect(answer.body).toEqual({ email: true });
});

describe("the e-mail address", () => {
  test("registration with an address mails a link that confirms it once", async () => {
    const address = newAddress();
    const account = await register(service, { email: `  ${address}  ` });
    const socket = await openSocket(service, { token: account.token });
    const mail = await mailTo(address);
    expect(mail.subject).toMatch(/Confirm/);
    expect(mail.headers["content-type"]).toMatch(/charset=utf-8/);
    const token = linkToken(mail, "/confirm-email#");
    expect(
      (await call(service, "GET", "/api/account/email", { token: account.token })).body,
    ).toEqual({
      address: null,
      pendingAddress: address,
    });

    const confirm = await call(service, "POST", "/api/account/email/confirm", { body: { token } });
    expect(confirm.status).toBe(200);
    expect(confirm.body).toEqual({ username: account.username, address });
    expect(await socket.nextJson()).toEqual({
      type: "email.updated",
      data: { address, pendingAddress: null },
    });
    const again = await call(service, "POST", "/api/account/email/confirm", { body: { token } });
    expect(again.status).toBe(400);
    expect(again.body.error).toBe("link_expired");
    socket.destroy();
  });

  test("a new address needs the password; resending replaces the link; cancelling keeps the old address", async () => {
    const account = await confirmedAccount();
    const wrong = await call(service, "PUT", "/api/account/email", {
      token: account.token,
      body: { address: newAddress(), password: "not the password" },
    });
    expect(wrong.status).toBe(403);
    expect(wrong.body.error).toBe("wrong_password");
    const invalid = await call(service, "PUT", "/api/account/email", {
      token: account.token,
      body: { address: "nope@", password: account.password },
    });
    expect(invalid.status).toBe(400);
    expect(invalid.body.error).toBe("invalid_email");

    const next = newAddress();
    const set = await call(service, "PUT", "/api/account/email", {
      token: account.token,
      body: { address: next, password: account.password },
    });
    expect(set.status).toBe(200);
    expect(set.body).toEqual({ address: account.address, pendingAddress: next });
    const firstToken = linkToken(await mailTo(next), "/confirm-email#");

    const before = service.outbox().length;
    const resend = await call(service, "POST", "/api/account/email/pending/resend", {
      token: account.token,
    });
    expect(resend.status).toBe(200);
    const secondToken = linkToken(await mailTo(next, before), "/confirm-email#");
    expect(secondToken).not.toBe(firstToken);
    const old = await call(service, "POST", "/api/account/email/confirm", {
      body: { token: firstToken },
    });
    expect(old.body.error).toBe("link_expired");

    const cancel = await call(service, "DELETE", "/api/account/email/pending", {
      token: account.token,
    });
    expect(cancel.status).toBe(200);
    expect(cancel.body).toEqual({ address: account.address, pendingAddress: null });
    const cancelled = await call(service, "POST", "/api/account/email/confirm", {
      body: { token: secondToken },
    });
    expect(cancelled.body.error).toBe("link_expired");
    const nothing = await call(service, "POST", "/api/account/email/pending/resend", {
      token: account.token,
    });
    expect(nothing.status).toBe(404);
  });

  test("removing the address needs the password and clears both addresses", async () => {
    const account = await confirmedAccount();
    await call(service, "PUT", "/api/account/email", {
      token: account.token,
      body: { address: newAddress(), password: account.password },
    });
    const removed = await call(service, "PUT", "/api/account/email", {
      token: account.token,
      body: { address: "", password: account.password },
    });
    expect(removed.status).toBe(200);
    expect(removed.body).toEqual({ address: null, pendingAddress: null });
    // A removed address can no longer reset the password.
    const before = service.outbox().length;
    expect(
      (await call(service, "POST", "/api/password-resets", { body: { address: account.address } }))
        .status,
    ).toBe(204);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(service.outbox().slice(before)).toEqual([]);
  });

  test("an address another account confirmed first is email_taken", async () => {
    const first = await confirmedAccount();
    const second = await register(service);
    await call(service, "PUT", "/api/account/email", {
      token: second.token,
      body: { address: first.address, password: second.password },
    });
    const mails = service.outbox().filter((mail) => mail.to === first.address);
    const token = linkToken(mails.at(-1)!, "/confirm-email#");
    const taken = await call(service, "POST", "/api/account/email/confirm", { body: { token } });
    expect(taken.status).toBe(409);
    expect(taken.body.error).toBe("email_taken");
    expect(
      (await call(service, "GET", "/api/account/email", { token: second.token })).body,
    ).toEqual({
      address: null,
      pendingAddress: null,
    });
  });

  test.each([
    ["GET", "/api/account/email"],
    ["PUT", "/api/account/email"],
    ["DELETE", "/api/account/email/pending"],
    ["POST", "/api/account/email/pending/resend"],
  ])("%s %s needs a session", async (method, path) => {
    const body = method === "PUT" ? { address: "", password: "whatever1" } : undefined;
    const answer = await call(service, method, path, { body });
    expect(answer.status).toBe(401);
  });
});

describe("password reset", () => {
  test("answers the same for an unknown address and mails nothing", async () => {
    const before = service.outbox().length;
    const answer = await call(service, "POST", "/api/password-resets", {
      body: { address: newAddress() },
    });
    expect(answer.status).toBe(204);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(service.outbox().length).toBe(before);
    const invalid = await call(service, "POST", "/api/password-resets", {
      body: { address: "no address" },
    });
    expect(invalid.status).toBe(400);
    expect(invalid.body.error).toBe("invalid_email");
  });

  test("a link works once, ends every session of the account (sockets close with 4401) and signs in here", async () => {
    const account = await confirmedAccount();
    const desktop = account.token;
    const browserCookie = await signInWithCookie(service, account);
    const desktopSocket = await openSocket(service, { token: desktop });
    const browserSocket = await openSocket(service, { cookie: browserCookie }, service.origin);

    const before = service.outbox().length;
    const ask = await call(service, "POST", "/api/password-resets", {
      body: { address: ` ${account.address.replace(/@.*/, (domain) => domain.toUpperCase())} ` },
    });
    expect(ask.status).toBe(204);
    const mail = await mailTo(account.address, before);
    expect(mail.body).toContain(account.username); // it tells the username
    const token = linkToken(mail, "/reset-password#");

    const tooShort = await call(service, "POST", "/api/password-resets/use", {
      body: { token, password: "short", transport: "bearer" },
    });
    expect(tooShort.status).toBe(400);
    expect(tooShort.body.error).toBe("invalid_password");
    const asUsername = await call(service, "POST", "/api/password-resets/use", {
      body: { token, password: account.username.toUpperCase(), transport: "bearer" },
    });
    expect(asUsername.body.error).toBe("invalid_password");
    expect(asUsername.body.message).toMatch(/username/);

    const used = await call(service, "POST", "/api/password-resets/use", {
      body: { token, password: "a brand new secret", transport: "bearer" },
    });
    expect(used.status).toBe(200);
    expect(used.body.user.id).toBe(account.userId);
    expect(used.body.token).toMatch(/^[A-Za-z0-9_-]{43}$/);

    expect((await desktopSocket.closed).code).toBe(4401);
    expect((await browserSocket.closed).code).toBe(4401);
    expect((await call(service, "GET", "/api/session", { token: desktop })).status).toBe(401);
    expect((await call(service, "GET", "/api/session", { cookie: browserCookie })).status).toBe(
      401,
    );
    expect((await call(service, "GET", "/api/session", { token: used.body.token })).status).toBe(
      200,
    );

    const again = await call(service, "POST", "/api/password-resets/use", {
      body: { token, password: "another new secret", transport: "bearer" },
    });
    expect(again.status).toBe(400);
    expect(again.body.error).toBe("link_expired");
    expect(
      (
        await call(service, "POST", "/api/session", {
          body: { username: account.username, password: account.password, transport: "bearer" },
        })
      ).status,
    ).toBe(401);
    await signIn(service, { ...account, password: "a brand new secret" });
  });

  test("an unknown or malformed token is link_expired", async () => {
    for (const token of ["A".repeat(43), "short", "A".repeat(44)]) {
      const answer = await call(service, "POST", "/api/password-resets/use", {
        body: { token, password: "long enough", transport: "bearer" },
      });
      expect(answer.status).toBe(400);
      expect(answer.body.error).toBe("link_expired");
    }
  });
});

describe("the nickname", () => {
  test.each([
    ["  Ada   Lovelace  ", "Ada Lovelace"],
    ["", null],
    ["   ", null],
    ["👩‍💻 coder", "👩‍💻 coder"],
    ["é".repeat(32), "é".repeat(32)],
  ])("%j is stored as %j", async (nickname, stored) => {
    const account = await register(service);
    const answer = await call(service, "PATCH", "/api/profile", {
      token: account.token,
      body: { nickname },
    });
    expect(answer.status).toBe(200);
    expect(answer.body.user.nickname).toBe(stored);
    expect(
      (await call(service, "GET", "/api/session", { token: account.token })).body.user.nickname,
    ).toBe(stored);
  });

  test.each([
    ["33 characters", "x".repeat(33), /at most 32/],
    ["a right-to-left mark", "Ada\u200f", /letters/],
    ["a control character", "Ada\u0007", /letters/],
  ])("a nickname with %s is invalid_nickname", async (_, nickname, message) => {
    const account = await register(service);
    const answer = await call(service, "PATCH", "/api/profile", {
      token: account.token,
      body: { nickname },
    });
    expect(answer.status).toBe(400);
    expect(answer.body.error).toBe("invalid_nickname");
    expect(answer.body.message).toMatch(message);
  });

  test("a nickname of the wrong type is refused, and the profile needs a session", async () => {
    const account = await register(service);
    const typed = await call(service, "PATCH", "/api/profile", {
      token: account.token,
      body: { nickname: 5 },
    });
    expect(typed.status).toBe(400);
    expect(typed.body.error).toBe("invalid_body");
    expect((await call(service, "PATCH", "/api/profile", { body: { nickname: "x" } })).status).toBe(
      401,
    );
  });
});
