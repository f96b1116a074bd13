import { useState } from "react";
import { Link, useParams } from "react-router";
import type { Channel } from "../../core/channels/records";
import { EmptyState, ViewHeader } from "../../kit";
import { ChannelPlace, useChannelList } from "../channel";
import { ShellMain, ShellSidebar } from "./AppShell";
import { NotFoundView } from "./NotFoundView";

export type ChannelListStatus = "loading" | "failed" | "ready";

const notes: Record<ChannelListStatus, string> = {
  loading: "Loading your channels…",
  failed: "Quib could not load your channels. Check your connection.",
  ready: "This channel doesn't exist, or you are not a member.",
};

// The channel the user was in, shown here, and then no longer was (removed by an admin, or the
// channel deleted).
function LeftChannelView({ channel }: { channel: Channel }) {
  return (
    <div className="shell-view">
      <ViewHeader title={channel.name} />
      <EmptyState
        icon="back"
        title="No longer a member"
        text={`You are no longer in ${channel.name}. A new invite lets you in again.`}
        action={<Link to="/friends">Go to your friends</Link>}
      />
    </div>
  );
}

// A channel id that is not in the channel list: the sidebar says so, and once the list is ready
// every place in the channel (index, text room or voice room) says that the user left it, when
// this view showed it, else is the not-found view.
export function MissingChannel({
  status,
  left,
}: {
  status: ChannelListStatus;
  left: Channel | null;
}) {
  return (
    <>
      <ShellSidebar label="Channel" title={left?.name ?? "Channel"}>
        <p className="shell-sidebar-note">{notes[status]}</p>
      </ShellSidebar>
      <ShellMain>
        {status === "ready" && (left ? <LeftChannelView channel={left} /> : <NotFoundView />)}
      </ShellMain>
    </>
  );
}

// The last channel this layout showed, kept for when it goes from the list.
function useLastShown(channel: Channel | undefined): Channel | null {
  const [shown, setShown] = useState<Channel | null>(null);
  if (channel && channel !== shown) setShown(channel);
  return channel ?? shown;
}

export function ChannelLayout() {
  const { channelId } = useParams();
  const list = useChannelList();
  const channel = list.value.find((entry) => entry.id === channelId);
  const lastShown = useLastShown(channel);
  // A fresh place for each channel, so that nothing of one (a dialog, a status line) shows in
  // another.
  return channel ? (
    <ChannelPlace key={channel.id} channel={channel} />
  ) : (
    <MissingChannel status={list.status} left={lastShown?.id === channelId ? lastShown : null} />
  );
}
