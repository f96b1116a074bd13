import { useMemo, useRef, useState, useSyncExternalStore } from "react";
import { directChats } from "../../core/directChats/directChats";
import { friends } from "../../core/friends/friends";
import type { Friend } from "../../core/friends/records";
import { avatarSource, displayName } from "../../core/profile";
import type { User } from "../../core/user";
import { Avatar, Button, ListHeading, Row, RowList, TextField } from "../../kit";
import { failureCode } from "../rules";
import { friendInviteSeconds, inviteFailureText } from "./inviteRules";

// From this many friends on, a search field helps find one.
const searchFrom = 7;
const names = new Intl.Collator(undefined, { sensitivity: "base" });

export interface InviteFriendsProps {
  channelId: string;
  // Friends in the channel already are not offered.
  memberIds: ReadonlySet<string>;
  // Friends the user has an open invite for, from the channel's invites list.
  invitedIds: ReadonlySet<string>;
  // An invite went out: the channel's invites list has changed.
  onInvited: () => void;
  // The dialog's alert line: a failure text, or null to clear it.
  onAlert: (text: string | null) => void;
}

function matchesQuery(user: User, query: string): boolean {
  const wanted = query.trim().toLocaleLowerCase();
  return (
    displayName(user).toLocaleLowerCase().includes(wanted) ||
    user.username.toLocaleLowerCase().includes(wanted)
  );
}

/** The invite dialog's friends: each can be sent an invite into the direct chat with them. */
export function InviteFriends({
  channelId,
  memberIds,
  invitedIds,
  onInvited,
  onAlert,
}: InviteFriendsProps) {
  const state = useSyncExternalStore(friends.subscribe, friends.friendsState);
  const [query, setQuery] = useState("");
  const [sending, setSending] = useState<ReadonlySet<string>>(new Set());
  const [sent, setSent] = useState<ReadonlySet<string>>(new Set());
  // One nonce per friend, kept until their invite went out: a retry after a lost answer sends
  // the same nonce, and the service does not send the invite twice.
  const nonces = useRef(new Map<string, string>());

  const sorted = useMemo(
    () =>
      [...state.value.friends].sort((a, b) =>
        names.compare(displayName(a.user), displayName(b.user)),
      ),
    [state.value.friends],
  );
  const shown = sorted.filter((friend) => matchesQuery(friend.user, query));
  const loaded = state.status === "ready";

  const invite = async (user: User) => {
    if (sending.has(user.id)) return;
    setSending((ids) => new Set(ids).add(user.id));
    onAlert(null);
    let nonce = nonces.current.get(user.id);
    if (nonce === undefined) {
      nonce = crypto.randomUUID();
      nonces.current.set(user.id, nonce);
    }
    const invited = () => {
      nonces.current.delete(user.id);
      setSent((ids) => new Set(ids).add(user.id));
      onInvited();
    };
    try {
      await directChats.sendChannelInvite(user, channelId, friendInviteSeconds, nonce);
      invited();
    } catch (failure) {
      if (failureCode(failure) === "already_invited") invited();
      else onAlert(`Quib could not invite ${displayName(user)}. ${inviteFailureText(failure)}`);
    } finally {
      setSending((ids) => {
        const rest = new Set(ids);
        rest.delete(user.id);
        return rest;
      });
    }
  };

  const action = ({ user }: Friend) => {
    if (memberIds.has(user.id)) return <span className="invites-note">Member</span>;
    if (invitedIds.has(user.id) || sent.has(user.id))
      return (
        <Button size="small" icon="check" disabled>
          Invited
        </Button>
      );
    if (sending.has(user.id))
      return (
        <Button size="small" disabled>
          Inviting…
        </Button>
      );
    return (
      <Button
        size="small"
        aria-label={`Invite ${displayName(user)}`}
        onClick={() => void invite(user)}
      >
        Invite
      </Button>
    );
  };

  return (
    <section className="invites-section" aria-label="Invite friends">
      <ListHeading title="Invite friends" count={loaded ? sorted.length : undefined} />
      {state.status === "loading" && <p className="invites-note">Loading friends…</p>}
      {state.status === "failed" && (
        <p className="invites-note">Quib could not load your friends. Check your connection.</p>
      )}
      {loaded && sorted.length === 0 && (
        <p className="invites-note">
          Friends you add show here. For anyone else, create a link below.
        </p>
      )}
      {loaded && sorted.length >= searchFrom && (
        <TextField
          label="Search friends"
          type="search"
          autoComplete="off"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
      )}
      {loaded && sorted.length > 0 && shown.length === 0 && (
        <p className="invites-note">{`No friend matches “${query.trim()}”.`}</p>
      )}
      {shown.length > 0 && (
        <RowList aria-label="Friends">
          {shown.map((friend) => (
            <Row
              key={friend.user.id}
              leading={
                <Avatar
                  id={friend.user.id}
                  name={displayName(friend.user)}
                  src={avatarSource(friend.user)}
                  size={28}
                  surface="surface-3"
                />
              }
              label={displayName(friend.user)}
              detail={friend.user.nickname ? friend.user.username : undefined}
              actions={action(friend)}
            />
          ))}
        </RowList>
      )}
      {loaded && sorted.length > 0 && (
        <p className="invites-note">
          Each friend gets an invite in your direct chat that works for 7 days, for them alone.
        </p>
      )}
    </section>
  );
}
