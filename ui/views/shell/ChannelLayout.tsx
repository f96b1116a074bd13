import { useParams } from "react-router";
import { ChannelPlace, useChannelList } from "../channel";
import { ShellMain, ShellSidebar } from "./AppShell";
import { NotFoundView } from "./NotFoundView";

export type ChannelListStatus = "loading" | "failed" | "ready";

const notes: Record<ChannelListStatus, string> = {
  loading: "Loading your channels…",
  failed: "Quib could not load your channels. Check your connection.",
  ready: "This channel doesn't exist, or you are not a member.",
};

// A channel id that is not in the channel list: the sidebar says so, and once the list is ready
// every place in the channel (index, text room or voice room) is the not-found view.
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

export function ChannelLayout() {
  const { channelId } = useParams();
  const list = useChannelList();
  const channel = list.value.find((entry) => entry.id === channelId);
  // A fresh place for each channel, so that nothing of one (a dialog, a status line) shows in
  // another.
  return channel ? (
    <ChannelPlace key={channel.id} channel={channel} />
  ) : (
    <MissingChannel status={list.status} />
  );
}
