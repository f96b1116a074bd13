import { Navigate, useParams } from "react-router";
import { hostInfo } from "../../core/host";
import {
  Avatar,
  Button,
  EmptyState,
  Icon,
  SpeakingIcon,
  ViewHeader,
  VisuallyHidden,
} from "../../kit";
import { pushToTalkTexts, voiceActivationHint } from "../../voice/pushToTalk/texts";
import { bindingLabel } from "../../voice/pushToTalk/listener";
import type { SpeakingSet } from "../../voice/session/speakingSet";
import { useVoiceSession } from "../../voice/session/VoiceSessionProvider";
import { useVolumes } from "../../voice/settings/hooks";
import { setVolume } from "../../voice/settings/voiceSettings";
import { useChannelOutlet } from "../channel/context";
import { targetsRoom, useRoomPeople, type RoomPerson } from "./roomPeople";
import { useSpeakingMarker } from "./speakingMarker";
import "./voice.css";

// A voice room: join or leave its call, and a tile per person with their volume. Leaving the view
// does not leave the call.
export function VoiceRoomView() {
  const { roomId = "" } = useParams();
  const outlet = useChannelOutlet();
  const { channel } = outlet.summary;
  const room = outlet.summary.voiceRooms.find((entry) => entry.room.id === roomId)?.room;
  if (!room) {
    if (outlet.roomsStatus !== "ready") return null;
    return <Navigate to={`/channels/${encodeURIComponent(channel.id)}`} replace />;
  }
  return (
    <VoiceRoom
      channelId={channel.id}
      channelName={channel.name}
      roomId={room.id}
      name={room.name}
    />
  );
}

interface VoiceRoomProps {
  channelId: string;
  channelName: string;
  roomId: string;
  name: string;
}

function VoiceRoom({ channelId, channelName, roomId, name }: VoiceRoomProps) {
  const voice = useVoiceSession();
  const { people, speaking } = useRoomPeople(channelId, roomId);
  const targeted = targetsRoom(voice, channelId, roomId);
  const joining = targeted && voice.status === "joining";
  const key = bindingLabel(voice.binding);
  const hint =
    voice.inputMode === "voice-activation"
      ? voiceActivationHint
      : pushToTalkTexts(voice.reach, hostInfo()?.platform ?? null).hint(key);
  return (
    <div className="shell-view">
      <ViewHeader
        title={name}
        leading="voiceRoom"
        detail={people.length > 0 ? `${people.length} in the call` : undefined}
      />
      <div className="voice-room">
        <div className="voice-room-actions">
          {targeted && !joining ? (
            <Button variant="danger" icon="leave" onClick={voice.leave}>
              Leave
            </Button>
          ) : (
            <Button
              variant="primary"
              icon="voiceRoom"
              disabled={joining}
              onClick={() => voice.join(channelId, roomId)}
            >
              {joining ? "Joining…" : "Join voice room"}
            </Button>
          )}
          <span className="voice-room-hint">{hint}</span>
        </div>
        {people.length > 0 ? (
          <ul className="voice-room-tiles" aria-label={`In ${name}`}>
            {people.map((person) => (
              <Tile key={person.id} person={person} speaking={speaking} />
            ))}
          </ul>
        ) : (
          !targeted && (
            <EmptyState
              icon="voiceRoom"
              title="Nobody is here yet"
              text={`Join to start the call. Members of ${channelName} see that you are here.`}
            />
          )
        )}
      </div>
    </div>
  );
}

function Tile({ person, speaking }: { person: RoomPerson; speaking: SpeakingSet | null }) {
  const marker = useSpeakingMarker(speaking, person.id, !person.blocked);
  return (
    <li ref={marker} className="voice-room-tile" data-blocked={person.blocked ? "true" : undefined}>
      <Avatar id={person.id} name={person.name} src={person.avatar} size={64} />
      <span className="voice-room-name">
        {person.name}
        {person.self && <span className="voice-room-you"> (you)</span>}
      </span>
      <span className="voice-room-state">
        {speaking && !person.blocked && <SpeakingIcon />}
        {person.muted && (
          <span className="voice-room-muted">
            <Icon name="micOff" size={14} label="Muted" />
          </span>
        )}
        {person.blocked && (
          <span className="voice-room-blocked">
            <Icon name="block" size={14} /> Blocked, not heard
          </span>
        )}
      </span>
      {speaking && !person.self && !person.blocked && <VolumeControl person={person} />}
    </li>
  );
}

function VolumeControl({ person }: { person: RoomPerson }) {
  const volumes = useVolumes();
  const percent = Math.round((volumes.get(person.id) ?? 1) * 100);
  const label = `Volume of ${person.name}`;
  return (
    <label className="voice-room-volume" title={label}>
      <VisuallyHidden>{label}</VisuallyHidden>
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        value={percent}
        aria-valuetext={`${percent}%`}
        onChange={(event) => setVolume(person.id, Number(event.currentTarget.value) / 100)}
      />
      <span aria-hidden="true">{percent}%</span>
    </label>
  );
}
