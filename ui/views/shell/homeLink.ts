function counted(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

// The accessible name of the rail's Home link, with what waits there.
export function homeLinkLabel(unreadChats: number, incomingRequests: number): string {
  const parts = ["Home: friends and direct chats"];
  if (unreadChats !== 0) parts.push(counted(unreadChats, "unread direct chat"));
  if (incomingRequests !== 0) parts.push(counted(incomingRequests, "friend request"));
  return parts.join(", ");
}
