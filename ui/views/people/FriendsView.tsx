import { useRef, useState, type FormEvent } from "react";
import { blocks } from "../../core/friends/blocks";
import { friends } from "../../core/friends/friends";
import type { Block, Friend, FriendRequest } from "../../core/friends/records";
import { avatarSource, displayName } from "../../core/profile";
import type { User } from "../../core/user";
import {
  AlertLine,
  Avatar,
  Button,
  Form,
  IconButton,
  IconLink,
  ListHeading,
  RowList,
  Row,
  TextField,
  ViewHeader,
} from "../../kit";
import { useVoiceSession } from "../../voice/session/VoiceSessionProvider";
import {
  blockFailureText,
  checkUsername,
  friendFailureText,
  normalizeUsername,
  usernameRuleText,
} from "../rules";
import { useBlocks, useFriends, usePersonStatus } from "./hooks";
import { PersonDetail } from "./PersonDetail";
import { inDirectCallWith, statusText } from "./personStatus";
import { blockEntry, usePersonDialogs, type PersonAction } from "./PersonDialogs";
import { PersonMenu } from "./PersonMenu";
import { friendsByName, personDetail, requestsInOrder, requestStatus } from "./rules";
import "./people.css";

type Note = { text: string; error: boolean } | null;

// What the add-friend card says about a username before anything is sent; null when it may go.
export function usernameNote(typed: string): string | null {
  if (normalizeUsername(typed) === "") return "Type their username.";
  if (checkUsername(typed) !== undefined)
    return `No one has that username. Usernames have ${usernameRuleText}`;
  return null;
}

// The card's note stays until the next action on the page starts, which clears it.
function AddFriendCard({ note, setNote }: { note: Note; setNote: (note: Note) => void }) {
  const [username, setUsername] = useState("");
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const refusal = usernameNote(username);
    if (refusal !== null) {
      setNote({ text: refusal, error: true });
      input.current?.focus();
      return;
    }
    setBusy(true);
    setNote(null);
    try {
      const answer = await friends.askFriend(normalizeUsername(username));
      setUsername("");
      setNote(
        answer.kind === "friend"
          ? {
              text: `${displayName(answer.friend.user)} had asked you too. You are friends now.`,
              error: false,
            }
          : { text: `Request sent to ${displayName(answer.request.user)}.`, error: false },
      );
    } catch (failure) {
      setNote({ text: friendFailureText(failure), error: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="people-card" aria-labelledby="add-friend-title">
      <h2 id="add-friend-title" className="people-card-title">
        Add a friend
      </h2>
      <Form onSubmit={submit}>
        <div className="people-add-row">
          <TextField
            ref={input}
            label="Their username. They get a request, and you become friends when they accept."
            placeholder="Username"
            value={username}
            onChange={(event) => setUsername(event.target.value)}
            autoComplete="off"
            autoCapitalize="none"
            spellCheck={false}
            maxLength={64}
          />
          <Button type="submit" variant="primary" icon="personAdd" disabled={busy}>
            {busy ? "Sending…" : "Send request"}
          </Button>
        </div>
        <p className="people-note" aria-live="polite" data-error={note?.error ? "" : undefined}>
          {note?.text}
        </p>
      </Form>
    </section>
  );
}

type Runner = (
  operation: () => Promise<unknown>,
  failureText?: (failure: unknown) => string,
) => Promise<void>;

function PersonAvatar({ user, online }: { user: User; online?: boolean }) {
  return (
    <Avatar
      id={user.id}
      name={displayName(user)}
      src={avatarSource(user)}
      size={40}
      presence={online === undefined ? undefined : online ? "online" : "offline"}
    />
  );
}

// Each row has its own busy flag, which disables its buttons while its operation runs.
function useBusy(run: Runner) {
  const [busy, setBusy] = useState(false);
  const runBusy = async (
    operation: () => Promise<unknown>,
    failureText?: typeof blockFailureText,
  ) => {
    setBusy(true);
    try {
      await run(operation, failureText);
    } finally {
      setBusy(false);
    }
  };
  return { busy, runBusy };
}

function RequestRow({
  request,
  run,
  choose,
}: {
  request: FriendRequest;
  run: Runner;
  choose: (action: PersonAction) => void;
}) {
  const { user, direction } = request;
  const name = displayName(user);
  const { busy, runBusy } = useBusy(run);
  const drop = () => runBusy(() => friends.dropFriendRequest(user.id));
  const actions =
    direction === "incoming" ? (
      <>
        <Button
          size="small"
          variant="primary"
          icon="check"
          aria-label={`Accept request from ${name}`}
          disabled={busy}
          onClick={() => void runBusy(() => friends.acceptFriend(user.id))}
        >
          Accept
        </Button>
        <Button
          size="small"
          aria-label={`Decline request from ${name}`}
          disabled={busy}
          onClick={() => void drop()}
        >
          Decline
        </Button>
      </>
    ) : (
      <Button
        size="small"
        variant="ghost"
        aria-label={`Cancel request to ${name}`}
        disabled={busy}
        onClick={() => void drop()}
      >
        Cancel request
      </Button>
    );
  return (
    <Row
      tall
      leading={<PersonAvatar user={user} />}
      label={name}
      detail={personDetail(user, requestStatus[direction])}
      actions={
        <>
          {actions}
          <PersonMenu name={name} entries={[blockEntry(user, false, choose)]} />
        </>
      }
    />
  );
}

function FriendRow({ friend, choose }: { friend: Friend; choose: (action: PersonAction) => void }) {
  const { user } = friend;
  const name = displayName(user);
  const status = usePersonStatus(user.id);
  const voice = useVoiceSession();
  return (
    <Row
      tall
      leading={<PersonAvatar user={user} online={status.online} />}
      label={name}
      // No channel is shown here, so a room call always names its channel.
      detail={<PersonDetail user={user} status={statusText(status, null)} />}
      actions={
        <>
          <IconLink
            to={`/direct/${encodeURIComponent(user.id)}`}
            icon="message"
            label={`Message ${name}`}
            size="compact"
          />
          {inDirectCallWith(voice, user.id) ? (
            <IconButton
              icon="callEnd"
              label={`Hang up the call with ${name}`}
              size="compact"
              danger
              onClick={voice.leave}
            />
          ) : (
            <IconButton
              icon="call"
              label={`Call ${name}`}
              size="compact"
              onClick={() => voice.call(user.id)}
            />
          )}
          <PersonMenu
            name={name}
            entries={[
              {
                kind: "action",
                label: "Remove friend…",
                icon: "leave",
                danger: true,
                onSelect: () => choose({ kind: "remove", user }),
              },
              blockEntry(user, false, choose),
            ]}
          />
        </>
      }
    />
  );
}

function BlockedRow({ block, run }: { block: Block; run: Runner }) {
  const { user } = block;
  const name = displayName(user);
  const { busy, runBusy } = useBusy(run);
  return (
    <Row
      tall
      leading={<PersonAvatar user={user} />}
      label={name}
      detail={personDetail(user, "Blocked")}
      actions={
        <Button
          size="small"
          aria-label={`Unblock ${name}`}
          disabled={busy}
          onClick={() => void runBusy(() => blocks.unblockUser(user.id), blockFailureText)}
        >
          Unblock
        </Button>
      }
    />
  );
}

const friendsNotes = {
  loading: "Loading friends…",
  failed: "Quib could not load your friends. Check your connection.",
} as const;

export function FriendsView() {
  const friendsState = useFriends();
  const blockList = useBlocks().value;
  const dialogs = usePersonDialogs();
  const [alert, setAlert] = useState<string | null>(null);
  const [note, setNote] = useState<Note>(null);
  const choose = (action: PersonAction) => {
    setNote(null);
    dialogs.choose(action);
  };

  // Every row action goes through here: the view's alert shows its failure.
  const run: Runner = async (operation, failureText = friendFailureText) => {
    setAlert(null);
    setNote(null);
    try {
      await operation();
    } catch (failure) {
      setAlert(failureText(failure));
    }
  };

  const { status, value } = friendsState;
  const requests = requestsInOrder(value.requests);
  const sorted = friendsByName(value.friends);
  return (
    <div className="shell-view">
      <ViewHeader title="Friends" leading="users" />
      <div className="people-body">
        <AddFriendCard note={note} setNote={setNote} />
        <AlertLine>{alert}</AlertLine>
        {requests.length > 0 && (
          <section className="people-section" aria-labelledby="pending-heading">
            <ListHeading id="pending-heading" title="Pending" count={requests.length} />
            <RowList aria-label="Pending">
              {requests.map((request) => (
                <RequestRow key={request.user.id} request={request} run={run} choose={choose} />
              ))}
            </RowList>
          </section>
        )}
        <section className="people-section" aria-labelledby="friends-heading">
          <ListHeading
            id="friends-heading"
            title="Friends"
            count={status === "ready" ? sorted.length : undefined}
          />
          {status !== "ready" ? (
            <p className="people-section-note">{friendsNotes[status]}</p>
          ) : sorted.length === 0 ? (
            <p className="people-section-note">
              No friends yet. People show up here when they accept your request.
            </p>
          ) : (
            <RowList aria-label="Friends">
              {sorted.map((friend) => (
                <FriendRow key={friend.user.id} friend={friend} choose={choose} />
              ))}
            </RowList>
          )}
        </section>
        {blockList.length > 0 && (
          <section className="people-section" aria-labelledby="blocked-heading">
            <ListHeading id="blocked-heading" title="Blocked" count={blockList.length} />
            <RowList aria-label="Blocked">
              {blockList.map((block) => (
                <BlockedRow key={block.user.id} block={block} run={run} />
              ))}
            </RowList>
          </section>
        )}
      </div>
      {dialogs.dialogs}
    </div>
  );
}
