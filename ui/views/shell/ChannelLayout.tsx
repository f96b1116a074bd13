import { Outlet, useOutletContext } from "react-router";
import { ShellMain, ShellSidebar } from "./AppShell";
import { NotFoundView } from "./NotFoundView";

export type ChannelListStatus = "loading" | "failed" | "ready";

const notes: Record<ChannelListStatus, string> = {
  loading: "Loading your channels…",
  failed: "Quib could not load your channels. Check your connection.",
  ready: "This channel doesn't exist, or you are not a member.",
};

// A channel id that is not in the channel list: the sidebar says so, and the place in the channel
// (index, text room or voice room) fills the main region.
export function MissingChannel({ status }: { status: ChannelListStatus }) {
  return (
    <>
      <ShellSidebar label="Channel" title="Channel">
        <p className="shell-sidebar-note">{notes[status]}</p>
      </ShellSidebar>
      <ShellMain>
        <Outlet context={status} />
      </ShellMain>
    </>
  );
}

// What a place in a missing channel shows: the not-found view, once the channel list is ready.
export function MissingChannelPlace() {
  const status = useOutletContext<ChannelListStatus>();
  return status === "ready" ? <NotFoundView /> : null;
}

// The channel list comes with the channels store; until it exists the list is known and empty, so
// every channel path is one the user is not a member of.
export function ChannelLayout() {
  return <MissingChannel status="ready" />;
}
