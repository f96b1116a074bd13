import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest, setBearerToken } from "./api";
import type { HostBridge } from "./host";
import { createEventBus } from "./realtime/eventBus";
import { createSession } from "./session";
import type { User } from "./user";

// A fake host vault and a fake service, both inside this file only. The vault stands behind the
// host's bridge, as the host's injected script does.
const host = {
  inside: true,
  vault: null as string | null,
  readFails: false,
  writeFails: false,
  // When set, a vault write waits for the test to let it finish.
  holdWrites: null as Array<() => void> | null,
  commands: [] as Array<{ name: string; args: unknown }>,
};

const bridge: HostBridge = {
  platform: "linux",
  pushToTalkReach: "global",
  serviceOrigin: "https://quib.example",
  mediaOrigin: "wss://media.quib.example",
  version: "0.0.0",
  invoke: async (name, args) => {
    host.commands.push({ name, args });
    if (name === "read_session_token") {
      if (host.readFails) throw "the keyring is locked (0x00000001)";
      return host.vault;
    }
    if (name === "write_session_token") {
      if (host.holdWrites) await new Promise<void>((resolve) => host.holdWrites!.push(resolve));
      if (host.writeFails) throw "the keyring is locked (0x00000001)";
      host.vault = (args.token as string | null | undefined) ?? null;
      return null;
    }
    throw `unknown command ${name}`;
  },
  listen: async () => async () => {},
};

const ana: User = { id: "u1", username: "ana", nickname: null, avatarUrl: null, deleted: false };

type Answer = Response | Error | Promise<Response>;
const answers = new Map<string, Answer[]>();
const requests: Array<{ key: string; authorization: string | null; body: unknown }> = [];

function answer(key: string, ...queued: Answer[]): void {
  answers.set(key, [...(answers.get(key) ?? []), ...queued]);
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status });
}

const fakeFetch = async (url: string | URL | Request, init: RequestInit = {}) => {
  const key = `${init.method} ${String(url).replace("https://quib.example", "")}`;
  const headers = (init.headers ?? {}) as Record<string, string>;
  requests.push({
    key,
    authorization: headers.Authorization ?? null,
    body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
  });
  const next = answers.get(key)?.shift();
  if (next === undefined) throw new Error(`no answer queued for ${key}`);
  if (next instanceof Error) throw next;
  return next;
};

function load(inside: boolean) {
  host.inside = inside;
  if (inside) (globalThis as { quibHost?: HostBridge }).quibHost = bridge;
  else delete (globalThis as { quibHost?: HostBridge }).quibHost;
  const bus = createEventBus();
  const session = createSession({ events: bus });
  const seen: string[] = [];
  session.subscribeSession(() => {
    const state = session.sessionState();
    seen.push(
      state.status === "signed-in"
        ? `signed-in ${state.user.username}`
        : state.status === "signed-out"
          ? `signed-out ${state.why}`
          : state.status,
    );
  });
  return { ...session, ...bus, seen };
}

async function signedIn(inside = true) {
  const core = load(inside);
  answer("POST /api/session", json(200, { user: ana, token: inside ? "tok-1" : "" }));
  await core.signIn("ana", "pw");
  core.seen.length = 0;
  host.commands.length = 0;
  requests.length = 0;
  return core;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  Object.assign(host, {
    vault: null,
    readFails: false,
    writeFails: false,
    holdWrites: null,
    commands: [],
  });
  setBearerToken(null);
  answers.clear();
  requests.length = 0;
  vi.stubGlobal("fetch", fakeFetch);
  vi.stubGlobal("location", { origin: "https://quib.example" });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  delete (globalThis as { quibHost?: HostBridge }).quibHost;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("restore", () => {
  it("without a saved token sends no Authorization, forgets and ends signed out", async () => {
    const core = load(true);
    expect(core.sessionState()).toEqual({ status: "loading" });
    answer("GET /api/session", json(401, { error: "unauthorized", message: "no" }));
    await core.restoreSession();
    expect(requests).toEqual([{ key: "GET /api/session", authorization: null, body: undefined }]);
    expect(core.seen).toEqual(["loading", "signed-out none"]);
    expect(host.commands).toEqual([
      { name: "read_session_token", args: {} },
      { name: "write_session_token", args: { token: null } },
    ]);
  });

  it("with a saved token signs in with it", async () => {
    host.vault = "tok-saved";
    const core = load(true);
    answer("GET /api/session", json(200, { user: ana }));
    await core.restoreSession();
    expect(requests[0]?.authorization).toBe("Bearer tok-saved");
    expect(core.sessionState()).toEqual({ status: "signed-in", user: ana });
    expect(core.signedInUserId()).toBe("u1");
  });

  it.each([
    { name: "a network failure", failure: new TypeError("Failed to fetch") },
    { name: "a server fault", failure: json(502, { error: "bad_gateway" }) },
    { name: "a rate limit without a wait", failure: json(429, { error: "rate_limited" }) },
    { name: "an answer without a user", failure: json(200, { user: null }) },
  ])("ends unreachable on $name and keeps the token for another try", async ({ failure }) => {
    host.vault = "tok-saved";
    const core = load(true);
    answer("GET /api/session", failure, json(200, { user: ana }));
    await core.restoreSession();
    expect(core.seen).toEqual(["loading", "unreachable"]);
    expect(host.vault).toBe("tok-saved");
    await core.restoreSession();
    expect(core.seen).toEqual(["loading", "unreachable", "loading", "signed-in ana"]);
  });

  it("asks again while out of reach without leaving that state, and only the newest answer counts", async () => {
    host.vault = "tok-saved";
    const core = load(true);
    answer("GET /api/session", new TypeError("Failed to fetch"));
    await core.restoreSession();
    let failLate: (error: Error) => void = () => {};
    const late = new Promise<Response>((_, reject) => (failLate = reject));
    answer("GET /api/session", late, json(200, { user: ana }));
    const retry = core.retryUnreachable();
    await flush();
    expect(core.sessionState()).toEqual({ status: "unreachable" });
    // The user's own Try again meanwhile, which the service answers first.
    await core.restoreSession();
    failLate(new TypeError("Failed to fetch"));
    await retry;
    expect(core.seen).toEqual(["loading", "unreachable", "loading", "signed-in ana"]);
  });

  it("treats an unreadable vault as no token, and says so", async () => {
    host.readFails = true;
    const core = load(true);
    answer("GET /api/session", json(401, {}));
    await core.restoreSession();
    expect(requests[0]?.authorization).toBeNull();
    expect(core.sessionState()).toEqual({ status: "signed-out", why: "none" });
    expect(console.error).toHaveBeenCalledWith(
      "the saved session could not be read",
      "the keyring is locked (0x00000001)",
    );
  });

  it("in a plain browser touches no vault", async () => {
    const core = load(false);
    answer("GET /api/session", json(401, {}));
    await core.restoreSession();
    expect(host.commands).toEqual([]);
    expect(core.sessionState()).toEqual({ status: "signed-out", why: "none" });
  });
});

describe("signing in", () => {
  it.each([
    {
      name: "sign in",
      key: "POST /api/session",
      run: (core: ReturnType<typeof load>) => core.signIn("ana", "pw"),
      body: { username: "ana", password: "pw" },
    },
    {
      name: "register without an e-mail",
      key: "POST /api/account",
      run: (core: ReturnType<typeof load>) => core.register("ana", "pw", ""),
      body: { username: "ana", password: "pw" },
    },
    {
      name: "register with an e-mail",
      key: "POST /api/account",
      run: (core: ReturnType<typeof load>) => core.register("ana", "pw", "a@b.example"),
      body: { username: "ana", password: "pw", email: "a@b.example" },
    },
    {
      name: "reset use",
      key: "POST /api/password-resets/use",
      run: (core: ReturnType<typeof load>) => core.redeemResetToken("link", "pw"),
      body: { token: "link", password: "pw" },
    },
  ])("$name with a bearer saves the token and goes straight to signed in", async (row) => {
    const core = load(true);
    answer(row.key, json(200, { user: ana, token: "tok-new" }));
    answer("GET /api/session", json(200, { user: ana }));
    await row.run(core);
    expect(requests[0]?.body).toStrictEqual({ ...row.body, transport: "bearer" });
    expect(Object.keys(requests[0]?.body as object)).toEqual([
      ...Object.keys(row.body),
      "transport",
    ]);
    expect(core.seen).toEqual(["signed-in ana"]);
    expect(host.vault).toBe("tok-new");
    await core.restoreSession();
    expect(requests[1]?.authorization).toBe("Bearer tok-new");
  });

  it("with a cookie sends transport cookie and saves nothing", async () => {
    const core = load(false);
    answer("POST /api/session", json(200, { user: ana }));
    await core.signIn("ana", "pw");
    expect(requests[0]?.body).toEqual({ username: "ana", password: "pw", transport: "cookie" });
    expect(host.commands).toEqual([]);
    expect(core.seen).toEqual(["signed-in ana"]);
  });

  it("fails with the service's error and leaves the state", async () => {
    const core = load(true);
    answer("GET /api/session", json(401, {}));
    await core.restoreSession();
    core.seen.length = 0;
    answer("POST /api/session", json(401, { error: "wrong_credentials", message: "no" }));
    await expect(core.signIn("ana", "bad")).rejects.toMatchObject({ code: "wrong_credentials" });
    expect(core.seen).toEqual([]);
    expect(core.sessionState()).toEqual({ status: "signed-out", why: "none" });
  });

  it("still signs in when the vault cannot be written, and says so", async () => {
    host.writeFails = true;
    const core = load(true);
    answer("POST /api/session", json(200, { user: ana, token: "tok-new" }));
    answer("GET /api/me", json(200, {}));
    await core.signIn("ana", "pw");
    expect(core.sessionState()).toEqual({ status: "signed-in", user: ana });
    expect(console.error).toHaveBeenCalledWith(
      "the session could not be saved",
      "the keyring is locked (0x00000001)",
    );
    await apiRequest("GET", "/api/me");
    expect(requests[1]?.authorization).toBe("Bearer tok-new");
  });
});

describe("leaving", () => {
  it("signs out only after the service agreed", async () => {
    const core = await signedIn();
    answer("DELETE /api/session", new TypeError("Failed to fetch"));
    await expect(core.signOut()).rejects.toBeInstanceOf(TypeError);
    expect(core.seen).toEqual([]);
    expect(host.vault).toBe("tok-1");

    answer("DELETE /api/session", new Response(null, { status: 204 }));
    answer("GET /api/session", json(401, {}));
    await core.signOut();
    expect(requests[1]?.authorization).toBe("Bearer tok-1");
    expect(core.seen).toEqual(["signed-out user"]);
    expect(host.vault).toBeNull();
    expect(core.signedInUserId()).toBeNull();
    await core.restoreSession();
    expect(requests[2]?.authorization).toBeNull();
  });

  it("ends a session once, and only a signed-in one", async () => {
    const core = await signedIn();
    await core.sessionEnded();
    await core.sessionEnded();
    expect(core.seen).toEqual(["signed-out ended"]);
    expect(host.vault).toBeNull();
  });

  it("marks a deleted account signed out whatever the state", async () => {
    const core = load(true);
    host.vault = "tok-old";
    await core.accountDeleted();
    expect(core.seen).toEqual(["signed-out deleted"]);
    expect(host.vault).toBeNull();
  });

  it("replaces the user only while signed in, notifying every time", async () => {
    const core = await signedIn();
    const renamed = { ...ana, nickname: "Ana" };
    core.replaceSessionUser(renamed);
    core.replaceSessionUser(renamed);
    expect(core.seen).toEqual(["signed-in ana", "signed-in ana"]);
    expect(core.sessionState()).toEqual({ status: "signed-in", user: renamed });
    await core.sessionEnded();
    core.replaceSessionUser(ana);
    expect(core.sessionState()).toEqual({ status: "signed-out", why: "ended" });
  });
});

describe("signing out while the service reports the session ended", () => {
  // Signing out ends the session at the service, which closes the realtime socket with 4401 and
  // refuses the next ticket with 401: that ending reaches the session while the sign-out runs.
  async function releaseWrites(count: number) {
    await vi.waitFor(() => expect(host.holdWrites).toHaveLength(count));
    const held = host.holdWrites!;
    host.holdWrites = null;
    for (const release of held) {
      release();
      await flush();
    }
  }

  it.each([
    {
      name: "the 401 comes while the service is told",
      run: async (core: ReturnType<typeof load>) => {
        let told!: (answer: Response) => void;
        answer("DELETE /api/session", new Promise<Response>((resolve) => (told = resolve)));
        const signingOut = core.signOut();
        await flush();
        await core.sessionEnded();
        told(new Response(null, { status: 204 }));
        await signingOut;
      },
    },
    {
      name: "the 401 comes while the vault forgets the token",
      run: async (core: ReturnType<typeof load>) => {
        host.holdWrites = [];
        answer("DELETE /api/session", new Response(null, { status: 204 }));
        const signingOut = core.signOut();
        await vi.waitFor(() => expect(host.holdWrites).toHaveLength(1));
        const ending = core.sessionEnded();
        await releaseWrites(1);
        await Promise.all([signingOut, ending]);
      },
    },
    {
      name: "the ending was still forgetting when the user signed out",
      run: async (core: ReturnType<typeof load>) => {
        host.holdWrites = [];
        const ending = core.sessionEnded();
        answer("DELETE /api/session", new Response(null, { status: 204 }));
        const signingOut = core.signOut();
        await releaseWrites(2);
        await Promise.all([signingOut, ending]);
      },
    },
  ])("$name: the user's sign-out wins", async ({ run }) => {
    const core = await signedIn();
    await run(core);
    await flush();
    expect(core.seen).toEqual(["signed-out user"]);
    expect(core.sessionState()).toEqual({ status: "signed-out", why: "user" });
    expect(host.vault).toBeNull();
  });

  it("ends the session after all when the sign-out could not reach the service", async () => {
    const core = await signedIn();
    let told!: (failure: Error) => void;
    answer("DELETE /api/session", new Promise<Response>((_, reject) => (told = reject)));
    const signingOut = core.signOut();
    await flush();
    await core.sessionEnded();
    expect(core.seen).toEqual([]);
    told(new TypeError("Failed to fetch"));
    await expect(signingOut).rejects.toBeInstanceOf(TypeError);
    await flush();
    expect(core.seen).toEqual(["signed-out ended"]);
    expect(host.vault).toBeNull();
  });
});

describe("session watcher", () => {
  it("takes user.updated only for the signed-in user", async () => {
    const core = await signedIn();
    const stop = core.startSessionWatcher();
    core.publishEvent("user.updated", { ...ana, id: "u2", nickname: "Other" });
    expect(core.seen).toEqual([]);
    core.publishEvent("user.updated", { ...ana, nickname: "Ana" });
    expect(core.sessionState()).toEqual({ status: "signed-in", user: { ...ana, nickname: "Ana" } });
    stop();
    core.publishEvent("user.updated", { ...ana, nickname: "Later" });
    expect(core.seen).toEqual(["signed-in ana"]);
  });

  it.each([
    {
      name: "a fresh user",
      reply: json(200, { user: { ...ana, nickname: "New" } }),
      seen: ["signed-in ana"],
    },
    { name: "a 401", reply: json(401, {}), seen: ["signed-out ended"] },
    { name: "a server fault", reply: json(500, {}), seen: [] },
    { name: "a network failure", reply: new TypeError("Failed to fetch"), seen: [] },
  ])("rechecks the session on resync and handles $name", async ({ reply, seen }) => {
    const core = await signedIn();
    const stop = core.startSessionWatcher();
    answer("GET /api/session", reply);
    core.publishResync();
    await flush();
    expect(requests.map((request) => request.key)).toEqual(["GET /api/session"]);
    expect(core.seen).toEqual(seen);
    stop();
  });

  it("drops a recheck answer that comes after it stopped", async () => {
    const core = await signedIn();
    const stop = core.startSessionWatcher();
    answer("GET /api/session", json(401, {}));
    core.publishResync();
    stop();
    await flush();
    expect(core.seen).toEqual([]);
    core.publishResync();
    expect(requests).toHaveLength(1);
  });
});
