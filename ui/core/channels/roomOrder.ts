import type { Room, RoomKind } from "./records";

// Text rooms before voice rooms; within a kind the order stays as it is (a stable sort).
export function inRoomOrder(rooms: readonly Room[]): Room[] {
  return [
    ...rooms.filter((room) => room.kind === "text"),
    ...rooms.filter((room) => room.kind === "voice"),
  ];
}

// Puts the rooms of one kind in the order the service gave; rooms it did not list keep their
// relative order after the listed ones. The same list when nothing moved.
export function reorderKind(
  rooms: readonly Room[],
  kind: RoomKind,
  roomIds: readonly string[],
): readonly Room[] {
  const rank = (room: Room) => {
    const index = roomIds.indexOf(room.id);
    return index === -1 ? roomIds.length : index;
  };
  const ofKind = rooms.filter((room) => room.kind === kind);
  const sorted = [...ofKind].sort((a, b) => rank(a) - rank(b));
  if (sorted.every((room, index) => room === ofKind[index])) return rooms;
  return inRoomOrder([...rooms.filter((room) => room.kind !== kind), ...sorted]);
}
