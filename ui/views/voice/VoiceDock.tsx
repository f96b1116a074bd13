import { useSyncExternalStore } from "react";
import { Link } from "react-router";
import { Avatar, Button, Icon, IconButton, KeycapButton, Menu, VisuallyHidden } from "../../kit";
import { outputSampleRate, subscribeOutputSampleRate } from "../../voice/audioContext";
import { ActivationMeter, BarMeter } from "../../voice/meters";
import { modeTexts, noiseSuppressionModes } from "../../voice/noiseSuppression";
import { bindingLabel } from "../../voice/pushToTalk/listener";
import { useVoiceSession } from "../../voice/session/VoiceSessionProvider";
import type { PersonInCall, VoiceSessionValue } from "../../voice/session/voiceSession";
import { useVoiceSettings } from "../../voice/settings/hooks";
import { saveVoiceSettings } from "../../voice/settings/voiceSettings";
import { DockNotice } from "./DockNotice";
import { inCall, placeLine, statusText, talkState, talkTexts } from "./rules";
import { useSpeakingMarker } from "./speakingMarker";
import "./voice.css";

// The footer of the signed-in frame: where the user is in voice, who is there, and the controls.
export function VoiceDock() {
  const voice = useVoiceSession();
  const state = talkState(voice);
  return (
    <footer
      className="voice-dock"
      aria-label="Voice controls"
      data-region
      tabIndex={-1}
      data-transmitting={state === "transmitting" ? "true" : undefined}
    >
      {voice.incoming && <IncomingStrip voice={voice} />}
      {voice.notice && voice.noticeKind && (
        <DockNotice text={voice.notice} kind={voice.noticeKind} onDismiss={voice.dismissNotice} />
      )}
      <span className="visually-hidden" aria-live="polite">
        {statusText(voice)}
      </span>
      <span className="visually-hidden" aria-live="assertive">
        {voice.incoming ? `${voice.incoming.name} is calling` : ""}
      </span>
      <Place voice={voice} />
      <div className="voice-dock-centre">
        {inCall(voice) && voice.people.length > 0 && <PeopleStrip voice={voice} />}
        <TalkArea voice={voice} />
      </div>
      <Controls voice={voice} />
    </footer>
  );
}

interface DockPartProps {
  voice: VoiceSessionValue;
}

function IncomingStrip({ voice }: DockPartProps) {
  const incoming = voice.incoming!;
  return (
    <div
      className="voice-dock-incoming"
      role="group"
      aria-label={`Incoming call from ${incoming.name}`}
    >
      <Avatar id={incoming.userId} name={incoming.name} src={incoming.avatar} size={32} />
      <span className="voice-dock-lines">
        <span className="voice-dock-title">{incoming.name} is calling</span>
        <span className="voice-dock-hint">{incoming.leaves ?? "Incoming call"}</span>
      </span>
      <span className="voice-dock-incoming-actions">
        <Button
          variant="danger"
          size="small"
          icon="callEnd"
          aria-label={`Decline the call from ${incoming.name}`}
          onClick={voice.decline}
        >
          <span className="voice-dock-decline-text">Decline</span>
        </Button>
        <Button
          variant="primary"
          size="small"
          icon="call"
          aria-label={`Answer the call from ${incoming.name}`}
          onClick={voice.answer}
        >
          Answer
        </Button>
      </span>
    </div>
  );
}

function Place({ voice }: DockPartProps) {
  const { room, direct, status } = voice;
  const line = placeLine(voice);
  const reconnecting = status === "reconnecting";
  const lineElement = (
    <span className="voice-dock-line" data-status={status}>
      {line}
    </span>
  );
  if (direct) {
    return (
      <Link className="voice-dock-place" to={direct.path}>
        <span className="voice-dock-peer">
          <Avatar id={direct.userId} name={direct.name} src={direct.avatar} size={32} />
          <span
            className="voice-dock-badge"
            data-live={status === "connected" && !direct.ringing ? "true" : undefined}
          >
            <Icon name={reconnecting ? "signalOff" : "call"} size={12} />
          </span>
        </span>
        <span className="voice-dock-lines">
          <span className="voice-dock-title">{direct.name}</span>
          {lineElement}
        </span>
      </Link>
    );
  }
  if (room) {
    return (
      <Link className="voice-dock-place" to={room.path}>
        <span className="voice-dock-tile" data-live={status === "connected" ? "true" : undefined}>
          <Icon name={reconnecting ? "signalOff" : "voiceRoom"} />
        </span>
        <span className="voice-dock-lines">
          <span className="voice-dock-title voice-dock-room">{room.name}</span>
          {lineElement}
        </span>
      </Link>
    );
  }
  return (
    <div className="voice-dock-place">
      <span className="voice-dock-tile">
        <Icon name="notInVoice" />
      </span>
      <span className="voice-dock-lines">
        <span className="voice-dock-title" data-idle="">
          Not in voice
        </span>
        <span className="voice-dock-hint">Join a voice room or call a friend</span>
      </span>
    </div>
  );
}

function PeopleStrip({ voice }: DockPartProps) {
  const { people, room, direct, speaking } = voice;
  const label = room
    ? `${people.length} in ${room.name}`
    : `${people.length} in the call with ${direct?.name ?? ""}`;
  return (
    <>
      <ul className="voice-dock-people" aria-label={label}>
        {people.map((person) => (
          <DockPerson key={person.id} person={person} speaking={speaking} />
        ))}
      </ul>
      <span className="voice-dock-divider voice-dock-people-divider" aria-hidden="true" />
    </>
  );
}

function DockPerson({
  person,
  speaking,
}: {
  person: PersonInCall;
  speaking: VoiceSessionValue["speaking"];
}) {
  const marker = useSpeakingMarker(speaking, person.id, !person.blocked);
  const name = personLabel(person);
  return (
    <li ref={marker} data-blocked={person.blocked ? "true" : undefined}>
      <Avatar id={person.id} name={person.name} src={person.avatar} size={28} title={name} />
      <VisuallyHidden>{name}</VisuallyHidden>
    </li>
  );
}

function personLabel(person: { name: string; self: boolean; blocked: boolean }): string {
  if (person.self) return `${person.name} (you)`;
  if (person.blocked) return `${person.name} (blocked)`;
  return person.name;
}

function TalkArea({ voice }: DockPartProps) {
  const state = talkState(voice);
  const key = bindingLabel(voice.binding);
  const pushToTalk = voice.inputMode === "push-to-talk";
  const texts = talkTexts(state, voice.inputMode, key, voice.reach);
  return (
    <div className="voice-dock-talk">
      {pushToTalk && (
        <KeycapButton
          label={key}
          pressed={state === "transmitting"}
          title="Change push-to-talk key"
          aria-label={`Push-to-talk key ${key}. Change key`}
          onClick={voice.changeKey}
        />
      )}
      <span className="voice-dock-lines">
        <span className="voice-dock-talk-title" data-state={state}>
          {texts.title}
        </span>
        {!pushToTalk && voice.micLevel ? (
          <span className="voice-dock-activation">
            <ActivationMeter
              level={voice.micLevel}
              activationLevel={voice.activationLevel}
              live={state === "transmitting"}
            />
            <VisuallyHidden>Your voice opens the microphone when it is loud enough.</VisuallyHidden>
          </span>
        ) : (
          <span className="voice-dock-hint voice-dock-talk-hint">{texts.hint}</span>
        )}
      </span>
      {pushToTalk && voice.sentLevel && (
        <span className="voice-dock-sent">
          <BarMeter level={voice.sentLevel} kind="sent" count={10} />
        </span>
      )}
    </div>
  );
}

// How the call ends from the dock: leaving a room, or cancelling or hanging up a direct call.
function endButton({ room, direct }: VoiceSessionValue) {
  if (room) return { icon: "leave", text: "Leave", name: "Leave voice room" } as const;
  if (!direct) return null;
  return direct.ringing
    ? ({ icon: "callEnd", text: "Cancel", name: `Cancel the call to ${direct.name}` } as const)
    : ({ icon: "callEnd", text: "Hang up", name: `Hang up the call with ${direct.name}` } as const);
}

function Controls({ voice }: DockPartProps) {
  const end = endButton(voice);
  return (
    <div className="voice-dock-controls">
      <IconButton
        icon={voice.muted ? "micOff" : "mic"}
        label="Mute microphone"
        pressed={voice.muted}
        filled
        dangerWhenPressed
        onClick={voice.toggleMute}
      />
      <IconButton
        icon={voice.deafened ? "headphonesOff" : "headphones"}
        label="Deafen"
        pressed={voice.deafened}
        filled
        dangerWhenPressed
        onClick={voice.toggleDeafen}
      />
      <NoiseMenu />
      <span className="voice-dock-settings">
        <IconButton icon="settings" label="Voice settings" onClick={voice.openSettings} />
      </span>
      {end && (
        <>
          <span className="voice-dock-divider" aria-hidden="true" />
          <span className="voice-dock-leave">
            <Button variant="danger" icon={end.icon} aria-label={end.name} onClick={voice.leave}>
              <span className="voice-dock-leave-text">{end.text}</span>
            </Button>
          </span>
        </>
      )}
    </div>
  );
}

function NoiseMenu() {
  const { noiseSuppression } = useVoiceSettings();
  const rate = useSyncExternalStore(subscribeOutputSampleRate, outputSampleRate);
  const label = modeTexts(noiseSuppression, rate).label;
  // The name comes from the text, so that it holds the visible words; narrow docks only hide the
  // text from sight.
  const name = `Noise suppression: ${label}`;
  return (
    <Menu
      label="Noise suppression"
      placement="above-end"
      wide
      entries={[
        {
          kind: "radio-group",
          heading: "Noise suppression",
          options: noiseSuppressionModes.map((mode) => {
            const texts = modeTexts(mode, rate);
            return {
              label: texts.label,
              detail: texts.detail,
              checked: mode === noiseSuppression,
              onSelect: () => saveVoiceSettings({ noiseSuppression: mode }),
            };
          }),
        },
      ]}
      trigger={(props) => (
        <span className="voice-dock-noise">
          <Button icon="noise" trailingIcon="chevronUp" title={name} {...props}>
            <span className="voice-dock-noise-text">
              <span aria-hidden="true">Noise: </span>
              <VisuallyHidden>Noise suppression: </VisuallyHidden>
              {label}
            </span>
          </Button>
        </span>
      )}
    />
  );
}
