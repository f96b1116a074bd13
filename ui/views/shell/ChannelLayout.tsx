import { ShellMain, ShellSidebar } from "./AppShell";
import { NotFoundView } from "./NotFoundView";

export type ChannelListStatus = "loading" | "failed" | "ready";

const notes: Record<ChannelListStatus, string> = {
  loading: "Loading your channels…",
  failed: "Quib could not load your channels. Check your connection.",
  ready: "This channel doesn't exist, or you are not a member.",
};

// A channel id that is not in the channel list.
export function MissingChannel({ status }: { status: ChannelListStatus }) {
  return (
    <>
      <ShellSidebar label="Channel" title="Channel">
        <p className="shell-sidebar-note">{notes[status]}</p>
      </ShellSidebar>
      <ShellMain>{status === "ready" && <NotFoundView />}</ShellMain>
    </>
  );
}

// The channel list comes with the channels store; until it exists the list is known and empty, so
// every channel path is one the user is not a member of.
export function ChannelLayout() {
  return <MissingChannel status="ready" />;
}
