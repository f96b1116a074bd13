import { beforeEach, describe, expect, it, vi } from "vitest";
import { createSession } from "./session";
import { runSignedInModules, signedInModules, startSignedInModules } from "./signedInModules";
import type { User } from "./user";

const user = (id: string, nickname: string | null = null): User => ({
  id,
  username: `user_${id}`,
  nickname,
  avatarUrl: null,
  deleted: false,
});

function answerWith(body: unknown) {
  vi.stubGlobal("fetch", async () => new Response(JSON.stringify(body), { status: 200 }));
}

function load() {
  vi.stubGlobal("location", { origin: "https://quib.example" });
  const session = createSession();
  const log: string[] = [];
  const modules = ["watcher", "channels", "realtime"].map((name) => ({
    name,
    start: () => {
      log.push(`start ${name} for ${session.signedInUserId()}`);
      return () => log.push(`stop ${name}`);
    },
  }));
  return {
    ...session,
    signedInModules,
    startSignedInModules,
    runSignedInModules: (list: typeof modules) => runSignedInModules(list, session),
    log,
    modules,
  };
}

beforeEach(() => {
  vi.unstubAllGlobals();
});

describe("signed-in modules", () => {
  it("are the session watcher first, channels second and the realtime connection last", async () => {
    const { signedInModules } = load();
    expect(signedInModules.map((module) => module.name)).toEqual([
      "session watcher",
      "channels",
      "friends",
      "direct chats",
      "blocks",
      "presence",
      "room calls",
      "direct calls",
      "realtime connection",
    ]);
  });

  it("start in order per user id, stop in reverse, and ignore a new copy of the same user", async () => {
    const core = load();
    const stop = core.runSignedInModules(core.modules);
    expect(core.log).toEqual([]);
    answerWith({ user: user("u1") });
    await core.signIn("u1", "pw");
    core.replaceSessionUser(user("u1", "New nickname"));
    answerWith({ user: user("u2") });
    await core.signIn("u2", "pw");
    await core.sessionEnded();
    expect(core.log).toEqual([
      "start watcher for u1",
      "start channels for u1",
      "start realtime for u1",
      "stop realtime",
      "stop channels",
      "stop watcher",
      "start watcher for u2",
      "start channels for u2",
      "start realtime for u2",
      "stop realtime",
      "stop channels",
      "stop watcher",
    ]);
    stop();
    expect(core.log).toHaveLength(12);
  });

  it("start at once for a user already signed in and stop when the runner stops", async () => {
    const core = load();
    answerWith({ user: user("u1") });
    await core.signIn("u1", "pw");
    const stop = core.runSignedInModules(core.modules);
    stop();
    stop();
    expect(core.log).toEqual([
      "start watcher for u1",
      "start channels for u1",
      "start realtime for u1",
      "stop realtime",
      "stop channels",
      "stop watcher",
    ]);
  });

  it("keep the others running when one fails to start", async () => {
    const core = load();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const broken = {
      name: "broken store",
      start: (): (() => void) => {
        throw new Error("boom");
      },
    };
    const stop = core.startSignedInModules([core.modules[0]!, broken, core.modules[2]!]);
    stop();
    expect(core.log).toEqual([
      "start watcher for null",
      "start realtime for null",
      "stop realtime",
      "stop watcher",
    ]);
    expect(console.error).toHaveBeenCalledWith("the broken store did not start", expect.any(Error));
  });
});
