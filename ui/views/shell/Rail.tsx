import { useState, useSyncExternalStore } from "react";
import { Link, useLocation, useMatch } from "react-router";
import { directChats } from "../../core/directChats/directChats";
import { friends } from "../../core/friends/friends";
import { ChannelTile, CountBadge, Icon, IconButton, VisuallyHidden } from "../../kit";
import { CreateChannelDialog, unreadChannelIds, useChannelList, useUnreadRooms } from "../channel";
import { JoinDialog } from "../invites";
import { homeLinkLabel } from "./homeLink";
import { SettingsMenu } from "./SettingsMenu";

function HomeLink() {
  const incomingRequests = useSyncExternalStore(friends.subscribe, friends.incomingRequestCount);
  const unreadChats = useSyncExternalStore(directChats.subscribe, directChats.unreadChatCount);
  const { pathname } = useLocation();
  const current = !pathname.startsWith("/channels/");
  const count = incomingRequests + unreadChats;
  return (
    <Link
      className="shell-rail-home"
      to="/friends"
      title="Home"
      aria-label={homeLinkLabel(unreadChats, incomingRequests)}
      aria-current={current ? "page" : undefined}
    >
      <Icon name="logo" />
      {count > 0 && (
        <span className="shell-rail-badge" aria-hidden="true">
          <CountBadge count={count} label="" />
        </span>
      )}
    </Link>
  );
}

function ChannelLinks() {
  const channels = useChannelList().value;
  const unread = unreadChannelIds(useUnreadRooms());
  const currentId = useMatch("/channels/:channelId/*")?.params.channelId;
  if (channels.length === 0) return null;
  return (
    <ul className="shell-rail-channels" aria-label="Your channels">
      {channels.map((channel) => {
        const isUnread = unread.has(channel.id);
        return (
          <li key={channel.id}>
            <Link
              className="shell-rail-channel"
              to={`/channels/${encodeURIComponent(channel.id)}`}
              title={channel.name}
              aria-current={channel.id === currentId ? "page" : undefined}
            >
              <ChannelTile
                id={channel.id}
                name={channel.name}
                unread={isUnread}
                current={channel.id === currentId}
              />
              {/* Named by its content: the initials drawn on the tile are no part of the name. */}
              <VisuallyHidden>{isUnread ? `${channel.name}, unread` : channel.name}</VisuallyHidden>
            </Link>
          </li>
        );
      })}
    </ul>
  );
}

// Creating a channel, and from there joining one by invite.
function CreateOrJoin() {
  const [open, setOpen] = useState<"create" | "join" | null>(null);
  const close = () => setOpen(null);
  return (
    <>
      <IconButton icon="plus" label="Create or join a channel" onClick={() => setOpen("create")} />
      <CreateChannelDialog
        open={open === "create"}
        onClose={close}
        onJoin={() => setOpen("join")}
      />
      <JoinDialog open={open === "join"} onClose={close} />
    </>
  );
}

export function Rail() {
  return (
    <nav className="shell-rail" aria-label="Channels" data-region tabIndex={-1}>
      <HomeLink />
      <hr className="shell-rail-divider" />
      <ChannelLinks />
      <CreateOrJoin />
      <div className="shell-rail-end">
        <SettingsMenu />
      </div>
    </nav>
  );
}
