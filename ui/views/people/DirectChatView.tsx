import { useMemo } from "react";
import { useParams } from "react-router";
import { directChats } from "../../core/directChats/directChats";
import { chatUnreadCount } from "../../core/directChats/records";
import { useBlockedIds, useSession } from "../../core/hooks";
import { avatarSource, displayName } from "../../core/profile";
import { Avatar, Button, ViewHeader } from "../../kit";
import { useVoiceSession } from "../../voice/session/VoiceSessionProvider";
import { ConversationView, useRegistryLog, type ConversationReader } from "../conversation";
import { NotFoundView } from "../shell/NotFoundView";
import { SidePanelButton, useSidePanel } from "../shell/SidePanel";
import { useDirectChats, useFriends, usePersonStatus } from "./hooks";
import { blockEntry, usePersonDialogs } from "./PersonDialogs";
import { PersonMenu } from "./PersonMenu";
import { PersonDetail } from "./PersonDetail";
import { inDirectCallWith, statusText } from "./personStatus";
import { ProfilePanel } from "./ProfilePanel";
import { closedText, shownUsername, type ChatPerson } from "./rules";
import "./people.css";

const registry = directChats.logs;

// The person of the path: a friend, else the other side of a chat; null when neither (yet).
function useChatPerson(userId: string): { person: ChatPerson | null; loading: boolean } {
  const friendsState = useFriends();
  const chats = useDirectChats();
  const blocked = useBlockedIds();
  const friend = friendsState.value.friends.find((entry) => entry.user.id === userId) ?? null;
  const chat = chats.value.find((entry) => entry.user.id === userId) ?? null;
  const user = friend?.user ?? chat?.user ?? null;
  const loading = friendsState.status === "loading" || chats.status === "loading";
  if (!user) return { person: null, loading };
  return {
    person: {
      user,
      friend,
      formerFriend: friendsState.status === "ready" && friend === null,
      blocked: blocked.has(userId),
    },
    loading,
  };
}

function DirectChat({ userId }: { userId: string }) {
  const { person, loading } = useChatPerson(userId);
  if (!person) return loading ? null : <NotFoundView />;
  return <DirectChatOf person={person} />;
}

function DirectChatOf({ person }: { person: ChatPerson }) {
  const { user, friend, blocked } = person;
  const userId = user.id;
  const name = displayName(user);
  const panel = useSidePanel();
  const status = usePersonStatus(userId);
  const voice = useVoiceSession();
  const session = useSession();
  const { choose, dialogs } = usePersonDialogs();
  const { state, log } = useRegistryLog(registry, userId, userId);
  const chat = useDirectChats().value.find((entry) => entry.user.id === userId);
  const readPosition = chat && chatUnreadCount(chat) > 0 ? chat.readSeq : null;
  const online = status.online;

  const reader = useMemo<ConversationReader>(
    () => ({
      markRead: (seq) => directChats.markChatRead(userId, seq),
      setReading: (reading) => directChats.setReadingChat(reading ? userId : null),
    }),
    [userId],
  );
  const closed = closedText(person);
  const texts = useMemo(
    () => ({
      label: `Messages with ${name}`,
      startText: `This is the start of your direct chat with ${name}.`,
      composerLabel: `Message ${name}`,
      goneText: "This chat is gone.",
      closedText: closed,
    }),
    [name, closed],
  );

  return (
    <>
      <div className="shell-view">
        <ViewHeader
          title={name}
          leading={
            <Avatar
              id={userId}
              name={name}
              src={avatarSource(user)}
              size={28}
              presence={friend ? (online ? "online" : "offline") : undefined}
            />
          }
          detail={
            (friend || shownUsername(user) !== null) && (
              <PersonDetail user={user} status={friend ? statusText(status, null) : null} />
            )
          }
          actions={
            <>
              {inDirectCallWith(voice, userId) ? (
                <Button
                  variant="danger"
                  icon="callEnd"
                  aria-label={`Hang up the call with ${name}`}
                  onClick={voice.leave}
                >
                  Hang up
                </Button>
              ) : (
                friend &&
                !blocked && (
                  <Button
                    icon="call"
                    aria-label={`Call ${name}`}
                    onClick={() => voice.call(userId)}
                  >
                    Call
                  </Button>
                )
              )}
              <SidePanelButton control={panel} icon="person" label="Profile" />
              {!(user.deleted && !blocked) && (
                <PersonMenu name={name} entries={[blockEntry(user, blocked, choose)]} />
              )}
            </>
          }
        />
        <ConversationView
          state={state}
          log={log}
          readPosition={readPosition}
          reader={reader}
          texts={texts}
          signedInUser={session.status === "signed-in" ? session.user : null}
        />
      </div>
      <ProfilePanel control={panel} person={person} status={status} />
      {dialogs}
    </>
  );
}

// Built fresh for each person, so nothing of one chat carries over to the next.
export function DirectChatView() {
  const { friendId = "" } = useParams();
  return <DirectChat key={friendId} userId={friendId} />;
}
