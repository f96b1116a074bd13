import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeRequest, person } from "../test/fakeRequest";
import { ApiError } from "./api";
import { avatarSource, createProfile, displayName } from "./profile";

afterEach(() => {
  vi.unstubAllGlobals();
});

const key = "abcdefghijklmnopqrstuvwxyz".slice(0, 20) + "234567";

describe("how a user is shown", () => {
  it.each([
    {
      what: "a deleted user with a nickname",
      user: { deleted: true, nickname: "Ana" },
      name: "Deleted user",
    },
    { what: "a nickname", user: { nickname: "Ana" }, name: "Ana" },
    { what: "an empty nickname", user: { nickname: "" }, name: "" },
    { what: "no nickname", user: { nickname: null }, name: "user_ana" },
  ])("$what: $name", ({ user, name }) => {
    expect(displayName({ ...person("ana"), ...user })).toBe(name);
  });

  it.each([
    { path: `/api/avatars/${key}.png`, shown: true },
    { path: `/api/avatars/${key}.jpg`, shown: true },
    { path: `/api/avatars/${key}.gif`, shown: false },
    { path: `/api/avatars/${key.slice(1)}A.png`, shown: false },
    { path: `/api/avatars/${key.slice(1)}1.png`, shown: false },
    { path: `/api/avatars/${key}x.png`, shown: false },
    { path: `https://elsewhere.example/api/avatars/${key}.png`, shown: false },
    { path: `/api/avatars/${key}.png?x=1`, shown: false },
    { path: `/api/avatars/../${key}.png`, shown: false },
    { path: null, shown: false },
    { path: 7, shown: false },
  ])("the avatar $path is shown: $shown", ({ path, shown }) => {
    vi.stubGlobal("location", { origin: "https://quib.example" });
    const user = { ...person("ana"), avatarUrl: path as string | null };
    expect(avatarSource(user)).toBe(shown ? `https://quib.example${path}` : null);
  });
});

describe("profile operations", () => {
  function profileOver(answer: unknown) {
    const api = fakeRequest();
    for (const line of [
      "PATCH /api/profile",
      "PUT /api/profile/avatar",
      "DELETE /api/profile/avatar",
    ])
      api.answer(line, answer);
    const replaced: unknown[] = [];
    const members: unknown[] = [];
    const profile = createProfile({
      request: api.request,
      replaceSessionUser: (user) => replaced.push(user),
      applyUser: (user) => members.push(user),
    });
    return { api, profile, replaced, members };
  }

  it("puts the answered user in the session and the member lists", async () => {
    const renamed = { ...person("me"), nickname: "Me" };
    const { api, profile, replaced, members } = profileOver({ user: renamed });
    await profile.setNickname("Me");
    await profile.setNickname("");
    await profile.removeAvatar();
    expect(api.calls.map((call) => [call.line, call.body])).toEqual([
      ["PATCH /api/profile", { nickname: "Me" }],
      ["PATCH /api/profile", { nickname: "" }],
      ["DELETE /api/profile/avatar", undefined],
    ]);
    expect(replaced).toEqual([renamed, renamed, renamed]);
    expect(members).toEqual(replaced);
  });

  it.each([
    { what: "a refusal", answer: new ApiError(400, "invalid_nickname", "Too long.", null, {}) },
    { what: "an answer without a user", answer: { user: { id: "me" } } },
  ])("changes nothing on $what", async ({ answer }) => {
    const { profile, replaced, members } = profileOver(answer);
    await expect(profile.setNickname("x")).rejects.toBeInstanceOf(Error);
    expect([replaced, members]).toEqual([[], []]);
  });

  it.each([
    { type: "image/png", sent: "image/png" },
    { type: "", sent: null },
  ])(
    "uploads a file of type '$type' as its bytes with content type $sent",
    async ({ type, sent }) => {
      vi.stubGlobal("location", { origin: "https://quib.example" });
      const seen: Request[] = [];
      vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
        seen.push(new Request(url, init));
        return new Response(JSON.stringify({ user: person("me") }), { status: 200 });
      });
      const profile = createProfile({ replaceSessionUser: () => {}, applyUser: () => {} });
      await profile.uploadAvatar(new Blob([new Uint8Array([137, 80, 78, 71])], { type }));
      expect(seen[0]!.method).toBe("PUT");
      expect(seen[0]!.url).toBe("https://quib.example/api/profile/avatar");
      expect(seen[0]!.headers.get("content-type")).toBe(sent);
      expect([...new Uint8Array(await seen[0]!.arrayBuffer())]).toEqual([137, 80, 78, 71]);
    },
  );
});
