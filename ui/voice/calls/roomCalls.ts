// Who is in the call of every voice room the user can see, loaded at sign-in and on resync and
// kept current from call, room, channel and member events.
import { apiRequest } from "../../core/api";
import { session } from "../../core/session";
import { createStoreModule } from "../../core/stores/storeModule";
import type { Change } from "../../core/stores/syncedStore";
import { isRoomCall, type RoomCall } from "./records";

export type RoomCallMap = ReadonlyMap<string, RoomCall>;

export interface RoomCallsOptions {
  request?: typeof apiRequest;
  signedInUserId?: () => string | null;
}

const initial: RoomCallMap = new Map();
const noUsers: readonly string[] = Object.freeze([]);

const callUpdated =
  (call: RoomCall): Change<RoomCallMap> =>
  (calls) => {
    if (call.userIds.length === 0 && !calls.has(call.roomId)) return calls;
    const next = new Map(calls);
    if (call.userIds.length === 0) next.delete(call.roomId);
    else next.set(call.roomId, call);
    return next;
  };

const withoutCalls =
  (matches: (call: RoomCall) => boolean): Change<RoomCallMap> =>
  (calls) => {
    if (![...calls.values()].some(matches)) return calls;
    return new Map([...calls].filter(([, call]) => !matches(call)));
  };

export function createRoomCalls(options: RoomCallsOptions = {}) {
  const request = options.request ?? apiRequest;
  const signedInUserId = options.signedInUserId ?? session.signedInUserId;
  const fetchAll = async (): Promise<RoomCallMap> => {
    const answer = await request<{ calls?: unknown } | null>("GET", "/api/calls");
    const list = answer?.calls;
    if (!Array.isArray(list) || !list.every(isRoomCall))
      throw new TypeError("the service answered without room calls");
    return new Map(list.map((call) => [call.roomId, call]));
  };

  const module = createStoreModule<RoomCallMap>({
    initial,
    fetcher: fetchAll,
    events: {
      "call.updated": (call) => callUpdated(call),
      "room.deleted": (data) => withoutCalls((call) => call.roomId === data.id),
      "channel.deleted": (data) => withoutCalls((call) => call.channelId === data.id),
      "member.removed": (data) =>
        data.userId === signedInUserId()
          ? withoutCalls((call) => call.channelId === data.channelId)
          : null,
      "member.added": (data) => {
        // The user now sees the voice rooms of one more channel.
        if (data.member.user.id === signedInUserId()) module.reload();
        return null;
      },
    },
  });

  return {
    start: module.start,
    subscribe: module.subscribe,
    roomCallsState: module.snapshot,
    roomCalls: (): RoomCallMap => module.snapshot().value,
    roomCallUsers: (roomId: string): readonly string[] =>
      module.snapshot().value.get(roomId)?.userIds ?? noUsers,
    roomCallOfUser(userId: string): RoomCall | null {
      for (const call of module.snapshot().value.values())
        if (call.userIds.includes(userId)) return call;
      return null;
    },
  };
}

export type RoomCalls = ReturnType<typeof createRoomCalls>;

export const roomCalls = createRoomCalls();
export const startRoomCalls = roomCalls.start;
