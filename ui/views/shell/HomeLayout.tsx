import { Outlet } from "react-router";
import { LinkRow, ListHeading } from "../../kit";
import { ShellMain, ShellSidebar } from "./AppShell";

// Filled by the friends store once it exists.
const incomingRequests = 0;

export function HomeLayout() {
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
        <p className="shell-sidebar-note">Chats with friends show up here.</p>
      </ShellSidebar>
      <ShellMain>
        <Outlet />
      </ShellMain>
    </>
  );
}
