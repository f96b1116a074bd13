import { avatarSource, displayName } from "../../core/profile";
import { Avatar, ChannelTile, Icon, LinkRow, ListHeading, RowList } from "../../kit";
import { SidePanel, type SidePanelControl } from "../shell/SidePanel";
import { useSharedChannels } from "./hooks";
import type { PersonStatus } from "./personStatus";
import { personDetail, presenceText, profileNote, type ChatPerson } from "./rules";

const sharedNotes = {
  loading: "Loading channels…",
  failed: "Quib could not load the channels you share. Check your connection.",
} as const;

const longDate = (timestamp: string) =>
  new Date(timestamp).toLocaleDateString(undefined, { dateStyle: "long" });

export function ProfilePanel({
  control,
  person,
  status,
}: {
  control: SidePanelControl;
  person: ChatPerson;
  status: PersonStatus;
}) {
  const name = displayName(person.user);
  return (
    <SidePanel control={control} label={`Profile of ${name}`} closeLabel="Close profile">
      <Profile person={person} status={status} />
    </SidePanel>
  );
}

// Mounted only while the panel shows, so the shared channels are watched only then.
function Profile({ person, status }: { person: ChatPerson; status: PersonStatus }) {
  const { online } = status;
  const { user, friend } = person;
  const name = displayName(user);
  const shared = useSharedChannels(user.id);
  const known = friend !== null || shared.value.length > 0;
  const note = profileNote(person);
  return (
    <div className="people-profile">
      <div className="people-profile-identity">
        <Avatar
          id={user.id}
          name={name}
          src={avatarSource(user)}
          size={80}
          presence={known ? (online ? "online" : "offline") : undefined}
          surface="surface-1"
        />
        <h2 className="people-profile-name">{name}</h2>
        <p className="people-profile-detail">
          {personDetail(user, known ? presenceText(online) : null)}
        </p>
      </div>
      {known && <CallLine status={status} />}
      {friend ? (
        <section className="people-profile-section" aria-labelledby="friends-since">
          <ListHeading id="friends-since" title="Friends since" level={3} />
          <p className="people-profile-text">{longDate(friend.since)}</p>
        </section>
      ) : (
        note && <p className="people-profile-text">{note}</p>
      )}
      <section className="people-profile-section" aria-labelledby="channels-you-share">
        <ListHeading id="channels-you-share" title="Channels you share" level={3} />
        {shared.status !== "ready" ? (
          <p className="people-profile-text">{sharedNotes[shared.status]}</p>
        ) : shared.value.length === 0 ? (
          <p className="people-profile-text">You share no channels.</p>
        ) : (
          <RowList aria-label="Channels you share">
            {shared.value.map((channel) => (
              <LinkRow
                key={channel.id}
                to={`/channels/${encodeURIComponent(channel.id)}`}
                leading={<ChannelTile id={channel.id} name={channel.name} size={28} />}
                label={channel.name}
              />
            ))}
          </RowList>
        )}
      </section>
    </div>
  );
}

function CallLine({ status }: { status: PersonStatus }) {
  const { call } = status;
  if (status.directCall)
    return (
      <p className="people-profile-call">
        <Icon name="call" size={16} />
        In a call with you
      </p>
    );
  if (!call) return null;
  return (
    <div className="people-profile-call">
      <Icon name="voiceRoom" size={16} />
      <p>
        In {call.roomName}
        <span className="people-profile-call-place">
          {call.channelName}
          {call.withMe && " · you are here too"}
        </span>
      </p>
    </div>
  );
}
