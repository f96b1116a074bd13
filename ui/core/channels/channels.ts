// The signed-in user's channels, their members and rooms, kept current from events, and every
// operation on channels, members, rooms and channel invites. Its start also starts the room
// message logs and the unread store; its stop ends them.
import { apiRequest } from "../api";
import { roomConversations, type RoomConversations } from "../conversations/roomConversations";
import { subscribeEvent, subscribeResync } from "../realtime/eventBus";
import { session } from "../session";
import { createKeyedSyncedStore } from "../stores/keyedSyncedStore";
import { createSyncedStore, type Change, type SyncedState } from "../stores/syncedStore";
import { unread as programUnread, type Unread } from "../unread";
import type { User } from "../user";
import type { Channel, Invite, InvitePreview, Member, Role, Room, RoomKind } from "./records";
import { inRoomOrder, reorderKind } from "./roomOrder";

export interface ChannelsOptions {
  request?: typeof apiRequest;
  signedInUserId?: () => string | null;
  unread?: Unread;
  roomLogs?: RoomConversations;
}

export interface CreatedInvite {
  invite: Invite;
  code: string;
}

const encode = encodeURIComponent;
const channelPath = (channelId: string) => `/api/channels/${encode(channelId)}`;
const roomPath = (room: Room) => `${channelPath(room.channelId)}/rooms/${encode(room.id)}`;

// Changes of the lists, each the same list when it already says so.
const addChannel =
  (channel: Channel): Change<Channel[]> =>
  (channels) =>
    channels.some((entry) => entry.id === channel.id) ? channels : [...channels, channel];

const replaceChannel =
  (channel: Channel): Change<Channel[]> =>
  (channels) =>
    channels.some((entry) => entry.id === channel.id && entry.name !== channel.name)
      ? channels.map((entry) => (entry.id === channel.id ? channel : entry))
      : channels;

const removeChannel =
  (channelId: string): Change<Channel[]> =>
  (channels) =>
    channels.some((entry) => entry.id === channelId)
      ? channels.filter((entry) => entry.id !== channelId)
      : channels;

const addMember =
  (member: Member): Change<Member[]> =>
  (members) =>
    members.some((entry) => entry.user.id === member.user.id) ? members : [...members, member];

const sameUser = (a: User, b: User) =>
  a.username === b.username &&
  a.nickname === b.nickname &&
  a.avatarUrl === b.avatarUrl &&
  a.deleted === b.deleted;

const replaceMember =
  (member: Member): Change<Member[]> =>
  (members) =>
    members.some(
      (entry) =>
        entry.user.id === member.user.id &&
        (entry.role !== member.role || !sameUser(entry.user, member.user)),
    )
      ? members.map((entry) => (entry.user.id === member.user.id ? member : entry))
      : members;

const removeMemberFrom =
  (userId: string): Change<Member[]> =>
  (members) =>
    members.some((entry) => entry.user.id === userId)
      ? members.filter((entry) => entry.user.id !== userId)
      : members;

const replaceUser =
  (user: User): Change<Member[]> =>
  (members) =>
    members.some((entry) => entry.user.id === user.id && !sameUser(entry.user, user))
      ? members.map((entry) => (entry.user.id === user.id ? { ...entry, user } : entry))
      : members;

const addRoom =
  (room: Room): Change<Room[]> =>
  (rooms) =>
    rooms.some((entry) => entry.id === room.id) ? rooms : inRoomOrder([...rooms, room]);

const replaceRoom =
  (room: Room): Change<Room[]> =>
  (rooms) =>
    rooms.some((entry) => entry.id === room.id && entry.name !== room.name)
      ? rooms.map((entry) => (entry.id === room.id ? room : entry))
      : rooms;

const removeRoom =
  (roomId: string): Change<Room[]> =>
  (rooms) =>
    rooms.some((entry) => entry.id === roomId)
      ? rooms.filter((entry) => entry.id !== roomId)
      : rooms;

const reorder =
  (kind: RoomKind, roomIds: readonly string[]): Change<Room[]> =>
  (rooms) =>
    reorderKind(rooms, kind, roomIds) as Room[];

export function createChannels(options: ChannelsOptions = {}) {
  const request = options.request ?? apiRequest;
  const signedInUserId = options.signedInUserId ?? session.signedInUserId;
  const unread = options.unread ?? programUnread;
  const roomLogs = options.roomLogs ?? roomConversations;

  const fetchChannels = async () =>
    (await request<{ channels: Channel[] }>("GET", "/api/channels")).channels;
  const list = createSyncedStore<Channel[]>([], fetchChannels);

  const members = createKeyedSyncedStore<string, Member[]>(
    [],
    async (channelId) =>
      (await request<{ members: Member[] }>("GET", `${channelPath(channelId)}/members`)).members,
  );
  const rooms = createKeyedSyncedStore<string, Room[]>([], async (channelId) =>
    inRoomOrder((await request<{ rooms: Room[] }>("GET", `${channelPath(channelId)}/rooms`)).rooms),
  );

  const forgetChannel = (channelId: string) => {
    list.apply(removeChannel(channelId));
    members.drop(channelId);
    rooms.drop(channelId);
    roomLogs.registry.dropGroup(channelId);
    unread.forgetChannelUnread(channelId);
  };

  const memberRemoved = (channelId: string, userId: string) => {
    if (userId === signedInUserId()) forgetChannel(channelId);
    else members.apply(channelId, removeMemberFrom(userId));
  };

  const memberAdded = (channel: Channel, member: Member) => {
    if (member.user.id === signedInUserId()) list.apply(addChannel(channel));
    else members.apply(channel.id, addMember(member));
  };

  // A newer copy of a user goes into every loaded member list.
  const applyUser = (user: User) => members.applyAll(replaceUser(user));

  const removeMember = async (channelId: string, userId: string) => {
    await request("DELETE", `${channelPath(channelId)}/members/${encode(userId)}`);
    memberRemoved(channelId, userId);
  };

  const joined = (channel: Channel) => {
    list.apply(addChannel(channel));
    return channel;
  };

  // The channels shared with one other user (a profile's "Channels you share").
  const watchSharedChannels = (
    userId: string,
    callback: (state: SyncedState<Channel[]>) => void,
  ): (() => void) => {
    const shared = createSyncedStore<string[]>([], async () => {
      const answer = await request<{ channels: Channel[] }>(
        "GET",
        `/api/channels?member=${encode(userId)}`,
      );
      return answer.channels.map((channel) => channel.id);
    });
    let shown: SyncedState<Channel[]> | null = null;
    const show = () => {
      const ids = shared.get();
      const mine = list.get();
      const status =
        ids.status === "loading" || mine.status === "loading"
          ? "loading"
          : ids.status === "failed" || mine.status === "failed"
            ? "failed"
            : "ready";
      const value =
        status === "ready" ? mine.value.filter((channel) => ids.value.includes(channel.id)) : [];
      const same =
        shown !== null &&
        shown.status === status &&
        shown.value.length === value.length &&
        shown.value.every((channel, index) => channel === value[index]);
      if (same) return;
      shown = { status, value };
      callback(shown);
    };
    const subscriptions = [
      shared.subscribe(show),
      list.subscribe(show),
      subscribeEvent("member.added", ({ channel, member }) => {
        if (member.user.id === userId)
          shared.apply((ids) => (ids.includes(channel.id) ? ids : [...ids, channel.id]));
        else if (member.user.id === signedInUserId()) void shared.fetch();
      }),
      subscribeEvent("member.removed", (data) => {
        if (data.userId === userId)
          shared.apply((ids) =>
            ids.includes(data.channelId) ? ids.filter((id) => id !== data.channelId) : ids,
          );
      }),
      subscribeResync(() => void shared.fetch()),
    ];
    void shared.fetch();
    show();
    return () => {
      for (const unsubscribe of subscriptions) unsubscribe();
      shared.stop();
    };
  };

  return {
    start() {
      const subscriptions = [
        subscribeEvent("channel.created", (channel) => list.apply(addChannel(channel))),
        subscribeEvent("channel.updated", (channel) => list.apply(replaceChannel(channel))),
        subscribeEvent("channel.deleted", (data) => forgetChannel(data.id)),
        subscribeEvent("member.added", (data) => memberAdded(data.channel, data.member)),
        subscribeEvent("member.updated", (data) =>
          members.apply(data.channelId, replaceMember(data.member)),
        ),
        subscribeEvent("member.removed", (data) => memberRemoved(data.channelId, data.userId)),
        subscribeEvent("user.updated", applyUser),
        subscribeEvent("room.created", (room) => rooms.apply(room.channelId, addRoom(room))),
        subscribeEvent("room.updated", (room) => rooms.apply(room.channelId, replaceRoom(room))),
        subscribeEvent("room.moved", (data) =>
          rooms.apply(data.channelId, reorder(data.kind, data.roomIds)),
        ),
        subscribeEvent("room.deleted", (data) => rooms.apply(data.channelId, removeRoom(data.id))),
      ];
      const stopRoomLogs = roomLogs.start();
      const stopUnread = unread.start();
      subscriptions.push(
        subscribeResync(() => {
          void list.fetch();
          members.refetch();
          rooms.refetch();
        }),
      );
      void list.fetch();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        for (const unsubscribe of subscriptions) unsubscribe();
        stopUnread();
        members.clear();
        rooms.clear();
        stopRoomLogs();
        list.reset();
      };
    },

    // Readers.
    channelsState: () => list.get(),
    subscribeChannels: list.subscribe,
    // Keyed stores: views follow a channel's members or rooms while they show them
    // (useKeyedState), and read membersOf/roomsOf.
    members,
    rooms,
    membersOf: (channelId: string | null) => members.state(channelId),
    roomsOf: (channelId: string | null) => rooms.state(channelId),
    applyUser,
    myRole(memberList: readonly Member[]): Role | null {
      const me = signedInUserId();
      return memberList.find((member) => member.user.id === me)?.role ?? null;
    },

    // Operations: each returns after the service answered and the stores were updated.
    async createChannel(name: string) {
      const answer = await request<{ channel: Channel }>("POST", "/api/channels", { name });
      return joined(answer.channel);
    },
    async renameChannel(channelId: string, name: string) {
      const answer = await request<{ channel: Channel }>("PATCH", channelPath(channelId), { name });
      list.apply(replaceChannel(answer.channel));
    },
    async deleteChannel(channelId: string) {
      await request("DELETE", channelPath(channelId));
      forgetChannel(channelId);
    },
    async setMemberRole(channelId: string, userId: string, role: Role) {
      const answer = await request<{ member: Member }>(
        "PATCH",
        `${channelPath(channelId)}/members/${encode(userId)}`,
        { role },
      );
      members.apply(channelId, replaceMember(answer.member));
    },
    removeMember,
    async leaveChannel(channelId: string) {
      const me = signedInUserId();
      if (me !== null) await removeMember(channelId, me);
    },
    async createRoom(channelId: string, kind: RoomKind, name: string) {
      const answer = await request<{ room: Room }>("POST", `${channelPath(channelId)}/rooms`, {
        kind,
        name,
      });
      rooms.apply(channelId, addRoom(answer.room));
      return answer.room;
    },
    async renameRoom(room: Room, name: string) {
      const answer = await request<{ room: Room }>("PATCH", roomPath(room), { name });
      rooms.apply(room.channelId, replaceRoom(answer.room));
    },
    async moveRoom(room: Room, position: number) {
      const answer = await request<{ kind: RoomKind; roomIds: string[] }>(
        "PUT",
        `${roomPath(room)}/position`,
        { position },
      );
      rooms.apply(room.channelId, reorder(answer.kind, answer.roomIds));
    },
    async deleteRoom(room: Room) {
      await request("DELETE", roomPath(room));
      rooms.apply(room.channelId, removeRoom(room.id));
    },
    async acceptInviteCode(code: string) {
      const answer = await request<{ channel: Channel }>("POST", "/api/invites/accept", { code });
      return joined(answer.channel);
    },
    async acceptInvite(inviteId: string) {
      const answer = await request<{ channel: Channel }>(
        "POST",
        `/api/invites/${encode(inviteId)}/accept`,
      );
      return joined(answer.channel);
    },
    createInvite: (channelId: string, seconds: number, maxUses: number) =>
      request<CreatedInvite>("POST", `${channelPath(channelId)}/invites`, {
        expiresIn: seconds,
        maxUses,
      }),
    async listInvites(channelId: string) {
      return (await request<{ invites: Invite[] }>("GET", `${channelPath(channelId)}/invites`))
        .invites;
    },
    async withdrawInvite(channelId: string, inviteId: string) {
      await request("DELETE", `${channelPath(channelId)}/invites/${encode(inviteId)}`);
    },
    async previewInvite(code: string) {
      return (await request<{ invite: InvitePreview }>("POST", "/api/invites/preview", { code }))
        .invite;
    },
    watchSharedChannels,
  };
}

export type Channels = ReturnType<typeof createChannels>;

export const channels = createChannels();
export const startChannels = channels.start;
