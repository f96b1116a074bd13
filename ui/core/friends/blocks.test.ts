import { describe, expect, it, vi } from "vitest";
import { fakeRequest, flush, person, stopsAfterEach } from "../../test/fakeRequest";
import { ApiError } from "../api";
import { publishEvent, publishResync } from "../realtime/eventBus";
import { createBlocks } from "./blocks";
import { createFriends } from "./friends";
import type { Block } from "./records";

const block = (id: string): Block => ({ user: person(id) });
const stops = stopsAfterEach();

// The user blocked Ana; Bo is a friend who also asked again.
async function started(blocked: Block[] = [block("ana")]) {
  const api = fakeRequest();
  api.answer("GET /api/blocks", { blocks: blocked });
  api.answer("GET /api/friends", {
    friends: [{ user: person("bo"), since: "2026-01-01T00:00:00.000Z" }],
    requests: [{ user: person("bo"), direction: "incoming" }],
  });
  const friends = createFriends({ request: api.request });
  const blocks = createBlocks({ request: api.request, friends });
  stops.push(friends.start(), blocks.start());
  await flush();
  return { api, friends, blocks };
}

const blockedIds = (blocks: { blocksState(): { value: readonly Block[] } }) =>
  blocks.blocksState().value.map((entry) => entry.user.id);

describe("blocks: events", () => {
  it("puts a new block first and keeps the list when an event says what it already says", async () => {
    const { blocks } = await started();
    publishEvent("block.added", block("cy"));
    const added = blocks.blocksState();
    publishEvent("block.added", block("cy"));
    publishEvent("block.added", { user: { ...person("ana"), nickname: "Ana" } });
    publishEvent("block.removed", { userId: "nobody" });
    publishEvent("user.updated", { ...person("ana"), nickname: "Ana" });
    expect(blocks.blocksState()).toBe(added);
    expect(blockedIds(blocks)).toEqual(["cy", "ana"]);
    publishEvent("block.removed", { userId: "ana" });
    expect(blockedIds(blocks)).toEqual(["cy"]);
  });

  it("stops back to an empty loading list", async () => {
    const { blocks } = await started();
    stops.pop()!();
    expect(blocks.blocksState()).toEqual({ status: "loading", value: [] });
    expect(blocks.blockedIds().size).toBe(0);
  });
});

describe("blocks: operations", () => {
  it("blocks a friend: the block first, the friendship and request gone before any event", async () => {
    const { api, friends, blocks } = await started();
    api.answer("PUT /api/blocks/bo", { block: block("bo") });
    expect(await blocks.blockUser("bo")).toEqual(block("bo"));
    expect(blockedIds(blocks)).toEqual(["bo", "ana"]);
    expect(friends.friendsState().value).toEqual({ friends: [], requests: [] });
  });

  it("changes nothing when the service refuses a block", async () => {
    const { api, friends, blocks } = await started();
    api.answer("PUT /api/blocks/bo", new ApiError(409, "too_many_blocked", "No.", null, {}));
    const before = [blocks.blocksState(), friends.friendsState()];
    await expect(blocks.blockUser("bo")).rejects.toMatchObject({ code: "too_many_blocked" });
    expect([blocks.blocksState(), friends.friendsState()]).toEqual(before);
    expect(blocks.blocksState()).toBe(before[0]);
  });

  it("unblocks twice: the second not_found is success, and the friendship does not come back", async () => {
    const { api, friends, blocks } = await started([block("ana"), block("bo")]);
    api.answer("DELETE /api/blocks/ana", undefined);
    await blocks.unblockUser("ana");
    api.answer("DELETE /api/blocks/ana", new ApiError(404, "not_found", "No.", null, {}));
    await blocks.unblockUser("ana");
    expect(blockedIds(blocks)).toEqual(["bo"]);
    expect(friends.friendsState().value.friends).toHaveLength(1);
  });
});

describe("blocked ids", () => {
  it("keep one set object until the list changes", async () => {
    const { blocks } = await started();
    const ids = blocks.blockedIds();
    expect([...ids]).toEqual(["ana"]);
    publishEvent("block.added", block("ana"));
    expect(blocks.blockedIds()).toBe(ids);
    publishEvent("block.added", block("cy"));
    expect([...blocks.blockedIds()].sort()).toEqual(["ana", "cy"]);
  });

  it("call back for each change of the set, never for a new list with the same ids", async () => {
    const { api, blocks } = await started();
    const changed = vi.fn();
    blocks.onBlockedIdsChange(changed);
    api.answer("PUT /api/blocks/cy", { block: block("cy") });
    api.answer("DELETE /api/blocks/cy", undefined);
    await blocks.blockUser("cy");
    await blocks.unblockUser("cy");
    expect(changed).toHaveBeenCalledTimes(2);
    // A reload gives a new list of the same people; a swap keeps the size but not the members.
    publishResync();
    await flush();
    expect(changed).toHaveBeenCalledTimes(2);
    api.answer("GET /api/blocks", { blocks: [block("dee")] });
    publishResync();
    await flush();
    expect(changed).toHaveBeenCalledTimes(3);
  });

  it("call back only once the list is loaded, not for the empty list of a stop", async () => {
    const api = fakeRequest();
    api.hold();
    const blocks = createBlocks({ request: api.request, friends: { apply: () => {} } });
    const changed = vi.fn();
    blocks.onBlockedIdsChange(changed);
    const stop = blocks.start();
    expect(changed).not.toHaveBeenCalled();
    api.release(0, { blocks: [block("ana")] });
    await flush();
    expect(changed).toHaveBeenCalledTimes(1);
    stop();
    expect(changed).toHaveBeenCalledTimes(1);
  });
});
