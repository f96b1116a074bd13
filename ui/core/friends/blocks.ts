// The people the user blocked, kept current from events, and the set of their ids that the
// unread store and the views read.
import { apiRequest } from "../api";
import { createStoreModule } from "../stores/storeModule";
import type { Change } from "../stores/syncedStore";
import {
  friends as programFriends,
  ignoringNotFound,
  personBlocked,
  type Friends,
} from "./friends";
import { isBlock, type Block } from "./records";

export interface BlocksOptions {
  request?: typeof apiRequest;
  friends?: Pick<Friends, "apply">;
}

const encode = encodeURIComponent;
const initial: readonly Block[] = Object.freeze([]);

const blockAdded =
  (block: Block): Change<readonly Block[]> =>
  (blocks) =>
    blocks.some((entry) => entry.user.id === block.user.id) ? blocks : [block, ...blocks];

const blockRemoved =
  (userId: string): Change<readonly Block[]> =>
  (blocks) =>
    blocks.some((entry) => entry.user.id === userId)
      ? blocks.filter((entry) => entry.user.id !== userId)
      : blocks;

const sameIds = (a: ReadonlySet<string>, b: ReadonlySet<string>) =>
  a.size === b.size && [...a].every((id) => b.has(id));

export function createBlocks(options: BlocksOptions = {}) {
  const request = options.request ?? apiRequest;
  const friends = options.friends ?? programFriends;
  const module = createStoreModule<readonly Block[]>({
    initial,
    async fetcher() {
      const answer = await request<{ blocks?: unknown } | null>("GET", "/api/blocks");
      const list = answer?.blocks;
      if (!Array.isArray(list) || !list.every(isBlock))
        throw new TypeError("the service answered without blocks");
      return list;
    },
    // Block records keep the copy of the user they came with.
    events: {
      "block.added": (block) => blockAdded(block),
      "block.removed": (data) => blockRemoved(data.userId),
    },
  });

  let idsOf: readonly Block[] | null = null;
  let ids: ReadonlySet<string> = new Set();
  const blockedIds = (): ReadonlySet<string> => {
    const blocks = module.snapshot().value;
    if (blocks !== idsOf) {
      idsOf = blocks;
      ids = new Set(blocks.map((block) => block.user.id));
    }
    return ids;
  };

  return {
    start: module.start,

    // Readers.
    subscribe: module.subscribe,
    blocksState: module.snapshot,
    blockedIds,
    // Calls back when the loaded set of blocked ids really changed; a new list with the same ids
    // is no change.
    onBlockedIdsChange(callback: () => void): () => void {
      let seen = blockedIds();
      return module.subscribe(() => {
        if (module.snapshot().status !== "ready") return;
        const next = blockedIds();
        if (sameIds(next, seen)) return;
        seen = next;
        callback();
      });
    },

    // Operations: each changes the stores only after the service answered.
    async blockUser(userId: string): Promise<Block> {
      const answer = await request<{ block?: unknown }>("PUT", `/api/blocks/${encode(userId)}`);
      if (!isBlock(answer?.block)) throw new TypeError("the service answered without a block");
      module.apply(blockAdded(answer.block));
      // The service ended the friendship and any request; the events may come later.
      friends.apply(personBlocked(userId));
      return answer.block;
    },
    async unblockUser(userId: string): Promise<void> {
      await ignoringNotFound(request("DELETE", `/api/blocks/${encode(userId)}`));
      module.apply(blockRemoved(userId));
    },
  };
}

export type Blocks = ReturnType<typeof createBlocks>;

export const blocks = createBlocks();
export const startBlocks = blocks.start;
export const { blocksState, blockedIds, onBlockedIdsChange, blockUser, unblockUser } = blocks;
