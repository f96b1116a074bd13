import { useMatch } from "react-router";
import { chatUnreadCount } from "../../core/directChats/records";
import { avatarSource, displayName } from "../../core/profile";
import { Avatar, LinkRow, RowList } from "../../kit";
import { useOnlineIds } from "../channel/hooks";
import { useDirectChats, useFriends, useSignedInUserId } from "./hooks";
import { directChatEntries, lastMessageText } from "./rules";

// The Home sidebar's direct chats, newest first.
export function DirectChatsList() {
  const chats = useDirectChats();
  const friendList = useFriends().value.friends;
  const onlineIds = useOnlineIds();
  const me = useSignedInUserId();
  const openFriendId = useMatch("/direct/:friendId")?.params.friendId ?? null;
  const entries = directChatEntries(chats.value, friendList, openFriendId);

  if (entries.length === 0)
    return (
      <p className="shell-sidebar-note">
        {chats.status === "failed"
          ? "Quib could not load your direct chats. Check your connection."
          : "Chats with friends show up here."}
      </p>
    );
  return (
    <RowList aria-label="Direct chats">
      {entries.map(({ user, chat, friend }) => (
        <LinkRow
          key={user.id}
          to={`/direct/${encodeURIComponent(user.id)}`}
          tall
          leading={
            <Avatar
              id={user.id}
              name={displayName(user)}
              src={avatarSource(user)}
              presence={friend ? (onlineIds.has(user.id) ? "online" : "offline") : undefined}
              surface="surface-1"
            />
          }
          label={displayName(user)}
          detail={chat ? lastMessageText(chat, me) : undefined}
          unread={chat ? chatUnreadCount(chat) : undefined}
          unreadLabel="unread"
        />
      ))}
    </RowList>
  );
}
