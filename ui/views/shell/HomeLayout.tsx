import { useSyncExternalStore } from "react";
import { Outlet } from "react-router";
import { friends } from "../../core/friends/friends";
import { LinkRow, ListHeading } from "../../kit";
import { DirectChatsList } from "../people";
import { ShellMain, ShellSidebar } from "./AppShell";

export function HomeLayout() {
  const incomingRequests = useSyncExternalStore(friends.subscribe, friends.incomingRequestCount);
  return (
    <>
      <ShellSidebar label="Home" title="Home">
        <ListHeading title="Friends" />
        <LinkRow
          to="/friends"
          icon="users"
          label="All friends"
          unread={incomingRequests > 0 ? incomingRequests : undefined}
          unreadLabel="friend requests"
        />
        <ListHeading title="Direct chats" />
        <DirectChatsList />
      </ShellSidebar>
      <ShellMain>
        <Outlet />
      </ShellMain>
    </>
  );
}
