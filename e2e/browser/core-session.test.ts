// The client core's sign-in state and realtime connection in Chromium, against the real service.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page, Request } from "playwright-core";
import { launchChromium } from "../lib/chromium";
import { buildCorePage, openCorePage, pretendToBeTheHost, type FakeVault } from "../lib/corePage";
import { startService, type ServiceHandle } from "../lib/service";

let browser: Browser;
let service: ServiceHandle;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  service = await startService({ ui: await buildCorePage() });
  browser = await launchChromium();
});

afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await browser?.close();
  await service?.dispose();
});

let accounts = 0;
function freshName(): string {
  accounts += 1;
  return `core_${Date.now().toString(36)}_${accounts}`;
}

async function newContext(): Promise<BrowserContext> {
  const context = await browser.newContext();
  contexts.push(context);
  return context;
}

// A page that runs the core as the desktop program would, with the vault kept in `vault`.
async function desktopPage(vault: FakeVault = { token: null, writes: [] }) {
  const context = await newContext();
  await pretendToBeTheHost(context, service.origin, vault);
  const page = await openCorePage(context, service.origin);
  return { context, page, vault };
}

async function browserPage() {
  const context = await newContext();
  return { context, page: await openCorePage(context, service.origin) };
}

function apiRequests(page: Page): Request[] {
  const seen: Request[] = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname.startsWith("/api/")) seen.push(request);
  });
  return seen;
}

const state = (page: Page) => page.evaluate(() => window.quibCore.session.sessionState());

async function register(page: Page, username: string, email = "") {
  await page.evaluate(
    ([name, address]) => window.quibCore.session.register(name!, "correct horse battery", address!),
    [username, email],
  );
}

describe("sign-in state against the service", () => {
  it("fails a refused sign-in with the service's error record, and a rate limit at once", async () => {
    const username = freshName();
    const setup = await browserPage();
    await register(setup.page, username);
    const { page } = await browserPage();
    const requests = apiRequests(page);
    const failures = await page.evaluate(async (name) => {
      const { api, session } = window.quibCore;
      const seen: Array<{ kind: string; status: number; code: string; retryAfter: number | null }> =
        [];
      for (let attempt = 0; attempt < 12; attempt += 1) {
        try {
          await session.signIn(name, "not the password");
        } catch (error) {
          if (!(error instanceof api.ApiError)) throw error;
          const { status, code, retryAfter } = error;
          seen.push({ kind: api.failureKind(error), status, code, retryAfter });
        }
      }
      return seen;
    }, username);
    expect(failures.slice(0, 10)).toEqual(
      Array(10).fill({ kind: "refused", status: 401, code: "wrong_credentials", retryAfter: null }),
    );
    expect(failures[10]).toMatchObject({ kind: "rateLimited", status: 429, code: "rate_limited" });
    expect(failures[10]!.retryAfter).toBeGreaterThan(60);
    expect(requests).toHaveLength(12);
    expect(await state(page)).toEqual({ status: "loading" });
  });

  it("restores without a token: no Authorization, signed out with why none", async () => {
    const { page, vault } = await desktopPage();
    const requests = apiRequests(page);
    await page.evaluate(() => window.quibCore.session.restoreSession());
    expect(await state(page)).toEqual({ status: "signed-out", why: "none" });
    const check = requests.find((request) => request.method() === "GET");
    expect(check && new URL(check.url()).pathname).toBe("/api/session");
    expect(await check!.allHeaders()).not.toHaveProperty("authorization");
    expect(vault.writes).toEqual([null]);
  });

  it("signs in with a bearer, saves the token, and a fresh start signs in again", async () => {
    const username = freshName();
    const first = await desktopPage();
    await register(first.page, username);
    await first.page.evaluate(() => window.quibCore.session.signOut());
    first.vault.writes.length = 0;

    await first.page.evaluate(
      (name) => window.quibCore.session.signIn(name, "correct horse battery"),
      username,
    );
    expect(await state(first.page)).toMatchObject({ status: "signed-in", user: { username } });
    expect(first.vault.writes).toHaveLength(1);
    expect(typeof first.vault.token).toBe("string");
    expect(first.vault.token).not.toBe("");

    // A new program start: a new context without cookies, the same vault.
    const again = await desktopPage({ token: first.vault.token, writes: [] });
    const requests = apiRequests(again.page);
    await again.page.evaluate(() => window.quibCore.session.restoreSession());
    expect(await state(again.page)).toMatchObject({ status: "signed-in", user: { username } });
    expect(await requests[0]!.allHeaders()).toHaveProperty(
      "authorization",
      `Bearer ${first.vault.token}`,
    );
  });

  it("signs in with the cookie in a plain browser and saves nothing", async () => {
    const username = freshName();
    const setup = await browserPage();
    await register(setup.page, username);

    const { page, context } = await browserPage();
    const requests = apiRequests(page);
    await page.evaluate(
      (name) => window.quibCore.session.signIn(name, "correct horse battery"),
      username,
    );
    expect(await state(page)).toMatchObject({ status: "signed-in", user: { username } });
    expect(requests[0]!.postDataJSON()).toEqual({
      username,
      password: "correct horse battery",
      transport: "cookie",
    });
    expect(await requests[0]!.allHeaders()).not.toHaveProperty("authorization");
    expect((await (await requests[0]!.response())!.json()).token ?? "").toBe("");
    expect(await page.evaluate(() => "quibHost" in window)).toBe(false);
    expect(await page.evaluate(() => localStorage.length + sessionStorage.length)).toBe(0);

    // The cookie alone carries the session: a reload restores it.
    await page.reload();
    await page.waitForFunction(() => window.quibCore !== undefined);
    await page.evaluate(() => window.quibCore.session.restoreSession());
    expect(await state(page)).toMatchObject({ status: "signed-in", user: { username } });
    expect((await context.cookies()).length).toBeGreaterThan(0);
  });

  it("registers with an empty e-mail without an email member", async () => {
    const { page } = await desktopPage();
    const requests = apiRequests(page);
    const username = freshName();
    await register(page, username, "");
    const sent = requests.find((request) => new URL(request.url()).pathname === "/api/account");
    expect(sent!.postDataJSON()).toEqual({
      username,
      password: "correct horse battery",
      transport: "bearer",
    });
    expect(await state(page)).toMatchObject({ status: "signed-in", user: { username } });
  });

  it("keeps the state and the token when sign-out cannot reach the service", async () => {
    const { page, vault } = await desktopPage();
    await register(page, freshName());
    const token = vault.token;
    await service.stop();
    try {
      const failure = await page.evaluate(() =>
        window.quibCore.session.signOut().then(
          () => "signed out",
          (error: unknown) =>
            error instanceof window.quibCore.api.ApiError ? "api error" : "unreachable",
        ),
      );
      expect(failure).toBe("unreachable");
      expect(await state(page)).toMatchObject({ status: "signed-in" });
      expect(vault.token).toBe(token);
    } finally {
      await service.start();
    }
    await page.evaluate(() => window.quibCore.session.signOut());
    expect(await state(page)).toEqual({ status: "signed-out", why: "user" });
    expect(vault.token).toBeNull();
  });
});

async function postJson(path: string, body: unknown, token?: string): Promise<Response> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  return fetch(`${service.origin}${path}`, { method: "POST", headers, body: JSON.stringify(body) });
}

// The token of the newest mailed link to `address` whose path is `path`.
async function mailedToken(address: string, path: string): Promise<string> {
  const mail = await service.waitForMail(
    (candidate) =>
      candidate.to.includes(address) && candidate.links.some((link) => link.includes(`${path}#`)),
  );
  const link = mail.links.find((candidate) => candidate.includes(`${path}#`))!;
  return link.slice(link.indexOf("#") + 1);
}

describe("the session through the realtime connection", () => {
  it("follows the user from another device and ends when the password is reset there", async () => {
    const username = freshName();
    const address = `${username}@example.test`;
    const { page, vault } = await desktopPage();
    await register(page, username, address);
    const confirmed = await postJson("/api/account/email/confirm", {
      token: await mailedToken(address, "/confirm-email"),
    });
    expect(confirmed.status).toBe(200);

    const tickets: Array<{ at: number; status: Promise<number> }> = [];
    page.on("request", (request) => {
      if (new URL(request.url()).pathname !== "/api/realtime/tickets") return;
      tickets.push({
        at: request.timing().startTime,
        status: request.response().then((response) => response?.status() ?? 0),
      });
    });
    await page.evaluate(() => {
      const core = window.quibCore;
      const log: Array<{ at: number; what: string }> = [];
      (window as unknown as { log: typeof log }).log = log;
      core.session.subscribeSession(() => {
        const state = core.session.sessionState();
        log.push({
          at: Date.now(),
          what: state.status === "signed-out" ? `signed-out ${state.why}` : state.status,
        });
      });
      core.realtime.subscribeConnectionStatus(() => {
        log.push({ at: Date.now(), what: core.realtime.connectionStatus().state });
      });
      core.signedInModules.runSignedInModules();
    });
    await page.waitForFunction(
      () => window.quibCore.realtime.connectionStatus().state === "connected",
    );

    // Another device: signs in, changes the nickname, then resets the password.
    const other = await postJson("/api/session", {
      username,
      password: "correct horse battery",
      transport: "bearer",
    });
    const { token: otherToken } = (await other.json()) as { token: string };
    const renamed = await fetch(`${service.origin}/api/profile`, {
      method: "PATCH",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${otherToken}` },
      body: JSON.stringify({ nickname: "Renamed Elsewhere" }),
    });
    expect(renamed.status).toBe(200);
    await page.waitForFunction(() => {
      const state = window.quibCore.session.sessionState();
      return state.status === "signed-in" && state.user.nickname === "Renamed Elsewhere";
    });

    expect((await postJson("/api/password-resets", { address })).status).toBe(204);
    const used = await postJson("/api/password-resets/use", {
      token: await mailedToken(address, "/reset-password"),
      password: "a new horse battery",
      transport: "bearer",
    });
    expect(used.status).toBe(200);

    await page.waitForFunction(
      () => window.quibCore.session.sessionState().status === "signed-out",
    );
    expect(await state(page)).toEqual({ status: "signed-out", why: "ended" });
    expect(vault.token).toBeNull();

    const log = await page.evaluate(
      () => (window as unknown as { log: Array<{ at: number; what: string }> }).log,
    );
    const lost = log.find((entry) => entry.what === "reconnecting");
    expect(log.map((entry) => entry.what).filter((what) => what !== "signed-in")).toEqual([
      "connected",
      "reconnecting",
      "signed-out ended",
      "connecting",
    ]);
    // The 4401 close asks for a ticket at once (a plain loss waits at least 500 ms), and that
    // ticket is refused.
    const last = tickets.at(-1)!;
    expect(await last.status).toBe(401);
    expect(last.at - lost!.at).toBeLessThan(500);

    // Stopped for good: no further tickets.
    const count = tickets.length;
    await page.waitForTimeout(1500);
    expect(tickets).toHaveLength(count);
  });

  it("signs out as the user's own ending though the service closes the socket for it", async () => {
    const { page, vault } = await desktopPage();
    await register(page, freshName());
    // A slow keyring keeps the sign-out forgetting while the refused ticket comes in.
    vault.writeDelayMs = 300;
    const tickets: Array<Promise<number>> = [];
    page.on("request", (request) => {
      if (new URL(request.url()).pathname !== "/api/realtime/tickets") return;
      tickets.push(request.response().then((response) => response?.status() ?? 0));
    });
    await page.evaluate(() => {
      const core = window.quibCore;
      const endings: string[] = [];
      (window as unknown as { endings: string[] }).endings = endings;
      core.session.subscribeSession(() => {
        const state = core.session.sessionState();
        if (state.status === "signed-out") endings.push(state.why);
      });
      core.signedInModules.runSignedInModules();
    });
    await page.waitForFunction(
      () => window.quibCore.realtime.connectionStatus().state === "connected",
    );
    const before = tickets.length;

    await page.evaluate(() => window.quibCore.session.signOut());
    // Long enough for the 4401 close, its immediate ticket request and that refusal.
    await page.waitForTimeout(1500);
    expect(await page.evaluate(() => (window as unknown as { endings: string[] }).endings)).toEqual(
      ["user"],
    );
    expect(await state(page)).toEqual({ status: "signed-out", why: "user" });
    expect(vault.token).toBeNull();
    expect(await Promise.all(tickets.slice(before))).not.toContain(200);
  });

  it("drops the socket when the browser goes offline and reconnects when it is back online", async () => {
    const { page, context } = await desktopPage();
    await register(page, freshName());
    await page.evaluate(() => window.quibCore.signedInModules.runSignedInModules());
    await page.waitForFunction(
      () => window.quibCore.realtime.connectionStatus().state === "connected",
    );
    const requests = apiRequests(page);

    await context.setOffline(true);
    await page.waitForFunction(
      () => window.quibCore.realtime.connectionStatus().state === "reconnecting",
    );
    await context.setOffline(false);
    await page.waitForFunction(
      () => window.quibCore.realtime.connectionStatus().state === "connected",
    );

    // The new "ready" makes every store reload: here the session watcher checks the session.
    await expect
      .poll(() =>
        requests.map((request) => `${request.method()} ${new URL(request.url()).pathname}`),
      )
      .toContain("GET /api/session");
    expect(await state(page)).toMatchObject({ status: "signed-in" });
  });
});
