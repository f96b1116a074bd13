// The reference service's accounts and sessions: registration, sign-in, the two transports,
// the Origin rules, CORS for the desktop origin, and rate limits.
import { beforeAll, describe, expect, test } from "vitest";
import { useService } from "../lib/fixtures";
import { startService, type ServiceHandle } from "../lib/service";
import {
  call,
  newUsername,
  register,
  sessionCookie,
  signInWithCookie,
  type Answer,
} from "./service-client";

const service = useService();

describe("bearer and cookie sessions", () => {
  test("registration normalises the username and answers a 43-character bearer token", async () => {
    const username = newUsername("Alice.B");
    const answer = await call(service, "POST", "/api/account", {
      body: { username: `  ${username}  `, password: "correct horse", transport: "bearer" },
    });
    expect(answer.status).toBe(200);
    expect(answer.body.user).toEqual({
      id: expect.stringMatching(/^[a-z2-7]{26}$/),
      username: username.toLowerCase(),
      nickname: null,
      avatarUrl: null,
      deleted: false,
    });
    expect(answer.body.token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(answer.headers.get("set-cookie")).toBeNull();

    const check = await call(service, "GET", "/api/session", { token: answer.body.token });
    expect(check.status).toBe(200);
    expect(check.body.user.id).toBe(answer.body.user.id);
  });

  test("a bearer and a cookie session of one account live side by side and end one by one", async () => {
    const account = await register(service);
    const signIn = await call(service, "POST", "/api/session", {
      body: {
        username: account.username.toUpperCase(),
        password: account.password,
        transport: "cookie",
      },
      origin: service.origin,
    });
    expect(signIn.status).toBe(200);
    expect(signIn.body.token ?? "").toBe("");
    const setCookie = signIn.headers.get("set-cookie")!;
    expect(setCookie).toMatch(/^quib_session=[A-Za-z0-9_-]{43};/);
    expect(setCookie).toContain("HttpOnly");
    expect(setCookie).toContain("SameSite=Strict");
    expect(setCookie).not.toContain("Secure"); // the public origin is plain http here
    const cookie = sessionCookie(signIn);

    expect((await call(service, "GET", "/api/session", { cookie })).body.user.id).toBe(
      account.userId,
    );
    expect((await call(service, "GET", "/api/session", { token: account.token })).status).toBe(200);

    const signOut = await call(service, "DELETE", "/api/session", {
      cookie,
      origin: service.origin,
    });
    expect(signOut.status).toBe(204);
    expect(signOut.headers.get("set-cookie")).toContain("Max-Age=0");
    expect((await call(service, "GET", "/api/session", { cookie })).status).toBe(401);
    expect((await call(service, "GET", "/api/session", { token: account.token })).status).toBe(200);

    expect((await call(service, "DELETE", "/api/session", { token: account.token })).status).toBe(
      204,
    );
    const ended = await call(service, "GET", "/api/session", { token: account.token });
    expect(ended.status).toBe(401);
    expect(ended.body).toEqual({ error: "unauthorized", message: expect.any(String) });
  });

  test("signing out without a valid session still succeeds", async () => {
    expect((await call(service, "DELETE", "/api/session")).status).toBe(204);
    expect((await call(service, "DELETE", "/api/session", { token: "x".repeat(43) })).status).toBe(
      204,
    );
  });

  test("sessions survive a restart of the service", async () => {
    const account = await register(service);
    await service.stop();
    await service.start();
    expect((await call(service, "GET", "/api/session", { token: account.token })).status).toBe(200);
  });
});

describe("the cookie Origin check", () => {
  test.each([
    ["no Origin", undefined],
    ["another site", "https://evil.example"],
    ["the desktop origin", "quib://app"],
  ])("a cookie-authenticated write from %s is refused and changes nothing", async (_, origin) => {
    const account = await register(service);
    const cookie = await signInWithCookie(service, account);
    const patch = await call(service, "PATCH", "/api/profile", {
      cookie,
      origin,
      body: { nickname: "Mallory" },
    });
    expect(patch.status).toBe(403);
    expect(patch.body.error).toBe("forbidden");
    const signOut = await call(service, "DELETE", "/api/session", { cookie, origin });
    expect(signOut.status).toBe(403);
    const check = await call(service, "GET", "/api/session", { cookie });
    expect(check.status).toBe(200);
    expect(check.body.user.nickname).toBeNull();
  });

  test.each([
    ["no Origin", undefined],
    ["the desktop origin", "quib://app"],
  ])("a cookie session cannot be opened from %s", async (_, origin) => {
    const account = await register(service);
    const answer = await call(service, "POST", "/api/session", {
      body: { username: account.username, password: account.password, transport: "cookie" },
      origin,
    });
    expect(answer.status).toBe(403);
    expect(answer.headers.get("set-cookie")).toBeNull();
  });

  test("a read with the cookie needs no Origin, a write from the own page works", async () => {
    const account = await register(service);
    const cookie = await signInWithCookie(service, account);
    expect((await call(service, "GET", "/api/session", { cookie })).status).toBe(200);
    const patch = await call(service, "PATCH", "/api/profile", {
      cookie,
      origin: service.origin,
      body: { nickname: "Ada" },
    });
    expect(patch.status).toBe(200);
  });
});

describe("CORS", () => {
  test("the desktop origin may use the API with a bearer token, without credentials", async () => {
    const preflight = await call(service, "OPTIONS", "/api/session", {
      origin: "quib://app",
      headers: {
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "content-type",
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe("quib://app");
    expect(preflight.headers.get("access-control-allow-headers")).toMatch(/Authorization/);
    expect(preflight.headers.get("access-control-allow-headers")).toMatch(/Content-Type/);
    expect(preflight.headers.get("access-control-allow-methods")).toMatch(/PATCH/);
    expect(preflight.headers.get("access-control-allow-credentials")).toBeNull();

    const account = await register(service);
    const check = await call(service, "GET", "/api/session", {
      token: account.token,
      origin: "quib://app",
    });
    expect(check.status).toBe(200);
    expect(check.headers.get("access-control-allow-origin")).toBe("quib://app");
    expect(check.headers.get("access-control-expose-headers")).toMatch(/Retry-After/);
  });

  test("another origin gets no CORS and cannot write", async () => {
    const preflight = await call(service, "OPTIONS", "/api/session", {
      origin: "https://evil.example",
      headers: { "Access-Control-Request-Method": "POST" },
    });
    expect(preflight.status).toBe(403);
    expect(preflight.headers.get("access-control-allow-origin")).toBeNull();
    const account = await register(service);
    const signIn = await call(service, "POST", "/api/session", {
      body: { username: account.username, password: account.password, transport: "bearer" },
      origin: "https://evil.example",
    });
    expect(signIn.status).toBe(403);
    expect(signIn.headers.get("access-control-allow-origin")).toBeNull();
  });
});

describe("registration and sign-in refusals", () => {
  const taken = newUsername("taken");
  beforeAll(async () => {
    await call(service, "POST", "/api/account", {
      body: { username: taken, password: "long enough", transport: "bearer" },
    });
  });

  test.each([
    ["a 2-character username", { username: "ab" }, 400, "invalid_username"],
    ["a 33-character username", { username: "a".repeat(33) }, 400, "invalid_username"],
    ["a letter outside a to z", { username: "åsa_x" }, 400, "invalid_username"],
    ["a huge username", { username: "a".repeat(60_000) }, 400, "invalid_username"],
    ["a taken username in capitals", { username: taken.toUpperCase() }, 409, "username_taken"],
    ["a 7-character password", { password: "1234567" }, 400, "invalid_password"],
    ["a 257-character password", { password: "p".repeat(257) }, 400, "invalid_password"],
    [
      "the username as password",
      { username: "bob.smith", password: "Bob.Smith" },
      400,
      "invalid_password",
    ],
    ["a malformed address", { email: "not an address" }, 400, "invalid_email"],
    ["a top-level label with a digit first", { email: "a@example.1com" }, 400, "invalid_email"],
    ["an unknown transport", { transport: "jwt" }, 400, "invalid_transport"],
    ["a number as username", { username: 12345 }, 400, "invalid_body"],
  ])("%s", async (_, change, status, code) => {
    const answer = await call(service, "POST", "/api/account", {
      body: { username: newUsername(), password: "long enough", transport: "bearer", ...change },
    });
    expect(answer.status).toBe(status);
    expect(answer.body).toEqual({ error: code, message: expect.any(String) });
  });

  test("a password of 8 emoji is 8 characters, and an address with an upper-case domain is fine", async () => {
    const answer = await call(service, "POST", "/api/account", {
      body: {
        username: newUsername(),
        password: "😀".repeat(8),
        email: "Ada@Example.ORG",
        transport: "bearer",
      },
    });
    expect(answer.status).toBe(200);
    const email = await call(service, "GET", "/api/account/email", { token: answer.body.token });
    expect(email.body).toEqual({ address: null, pendingAddress: "Ada@example.org" });
  });

  test("the password that equals the username is refused with a message naming the username", async () => {
    const answer = await call(service, "POST", "/api/account", {
      body: { username: "carol.k123", password: "CAROL.K123", transport: "bearer" },
    });
    expect(answer.body.message).toMatch(/username/);
  });

  test.each([
    ["a wrong password", (username: string) => ({ username, password: "wrong password" })],
    ["an unknown username", () => ({ username: newUsername("nobody"), password: "long enough" })],
    ["an invalid username", () => ({ username: "x", password: "long enough" })],
  ])("sign-in with %s answers wrong_credentials", async (_, body) => {
    const answer = await call(service, "POST", "/api/session", {
      body: { ...body(taken), transport: "bearer" },
    });
    expect(answer.status).toBe(401);
    expect(answer.body).toEqual({
      error: "wrong_credentials",
      message: "Wrong username or password.",
    });
  });
});

describe("rate limits", () => {
  async function withService(limits: string, run: (limited: ServiceHandle) => Promise<void>) {
    const limited = await startService({ flags: ["--rate-limit", limits] });
    try {
      await run(limited);
    } finally {
      await limited.dispose();
    }
  }

  function expectLimited(answer: Answer, most: number) {
    expect(answer.status).toBe(429);
    expect(answer.body.error).toBe("rate_limited");
    const retryAfter = Number(answer.headers.get("retry-after"));
    expect(retryAfter).toBeGreaterThanOrEqual(1);
    expect(retryAfter).toBeLessThanOrEqual(most);
  }

  test("failed sign-ins of one account, then of one address, answer 429 with Retry-After", async () => {
    await withService(
      "sign-in-account=3/60,sign-in-address=5/60,sign-in-unknown=2/60",
      async (limited) => {
        const alice = await register(limited);
        const bob = await register(limited);
        const carol = await register(limited);
        const attempt = (account: { username: string }, password: string) =>
          call(limited, "POST", "/api/session", {
            body: { username: account.username, password, transport: "bearer" },
          });
        for (let i = 0; i < 3; i++)
          expect((await attempt(alice, "wrong password")).status).toBe(401);
        expectLimited(await attempt(alice, alice.password), 60); // even the right password waits
        expect((await attempt(bob, bob.password)).status).toBe(200); // another account is not held
        for (let i = 0; i < 2; i++) expect((await attempt(bob, "wrong password")).status).toBe(401);
        expectLimited(await attempt(carol, carol.password), 60); // five from here
        // Names without an account count apart, and lock no account out.
        for (let i = 0; i < 2; i++)
          expect((await attempt({ username: newUsername() }, "anything at all")).status).toBe(401);
        expectLimited(await attempt({ username: newUsername() }, "anything at all"), 60);
      },
    );
  });

  test("registrations and reset requests from one address answer 429 with Retry-After", async () => {
    await withService("register-address=2/60,reset-address=2/60", async (limited) => {
      const registerOne = () =>
        call(limited, "POST", "/api/account", {
          body: { username: newUsername(), password: "long enough", transport: "bearer" },
        });
      expect((await registerOne()).status).toBe(200);
      expect((await registerOne()).status).toBe(200);
      expectLimited(await registerOne(), 60);

      const ask = () =>
        call(limited, "POST", "/api/password-resets", { body: { address: "nobody@example.org" } });
      expect((await ask()).status).toBe(204);
      expect((await ask()).status).toBe(204);
      expectLimited(await ask(), 60);
    });
  });

  test("a limit frees up when its window has passed", async () => {
    await withService("sign-in-account=1/1", async (quick) => {
      const account = await register(quick);
      const attempt = (password: string) =>
        call(quick, "POST", "/api/session", {
          body: { username: account.username, password, transport: "bearer" },
        });
      expect((await attempt("wrong password")).status).toBe(401);
      expectLimited(await attempt(account.password), 1);
      await new Promise((resolve) => setTimeout(resolve, 1100));
      expect((await attempt(account.password)).status).toBe(200);
    });
  });
});
