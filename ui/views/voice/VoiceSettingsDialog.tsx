import { useEffect, useId, useState, useSyncExternalStore } from "react";
import {
  AlertLine,
  Button,
  Dialog,
  Form,
  RadioGroup,
  SegmentedControl,
  SelectField,
  SwitchRow,
} from "../../kit";
import { hostInfo } from "../../core/host";
import {
  outputSampleRate,
  probeSampleRate,
  subscribeOutputSampleRate,
} from "../../voice/audioContext";
import { ActivationMeter, BarMeter } from "../../voice/meters";
import {
  captureConstraints,
  isEngineMode,
  modeTexts,
  noiseSuppressionModes,
  unavailableText,
  type NoiseSuppressionMode,
} from "../../voice/noiseSuppression";
import type { PushToTalkReach } from "../../voice/pushToTalk/listener";
import { PushToTalkKeyField } from "../../voice/pushToTalk/PushToTalkKeyField";
import { pushToTalkTexts } from "../../voice/pushToTalk/texts";
import { refreshDevices, resolveDeviceId, type DeviceRecord } from "../../voice/settings/devices";
import { useDeviceLists } from "../../voice/settings/hooks";
import { startTestCapture } from "../../voice/settings/testCapture";
import { playTestSound } from "../../voice/settings/testSound";
import {
  ACTIVATION_LEVEL_MAX,
  ACTIVATION_LEVEL_MIN,
  saveVoiceSettings,
  voiceSettings,
  type DeviceChoice,
  type InputMode,
  type VoiceSettings,
} from "../../voice/settings/voiceSettings";
import { deviceSelect, labelsHidden, pickedDevice, testFailureText } from "./settingsRules";
import "./voice.css";

type Level = () => number;

export interface VoiceSettingsDialogProps {
  open: boolean;
  onClose: () => void;
  // True while the push-to-talk key field captures a key, false when it stops or goes away.
  onCapturingKey: (capturing: boolean) => void;
  reach: PushToTalkReach;
  // The call's microphone level; null outside a call.
  micLevel: Level | null;
}

// Edits a draft of the stored voice settings; only "Save" stores it, all of it at once.
export function VoiceSettingsDialog({ open, ...props }: VoiceSettingsDialogProps) {
  // Each opening mounts afresh: a new draft, no test running.
  return open ? <OpenVoiceSettingsDialog {...props} /> : null;
}

function OpenVoiceSettingsDialog({
  onClose,
  onCapturingKey,
  reach,
  micLevel,
}: Omit<VoiceSettingsDialogProps, "open">) {
  const [draft, setDraft] = useState<VoiceSettings>(voiceSettings);
  const change = (fields: Partial<VoiceSettings>) =>
    setDraft((before) => ({ ...before, ...fields }));
  const { microphones, speakers } = useDeviceLists(true);
  const test = useMicrophoneTest(
    resolveDeviceId(draft.microphone, microphones),
    draft.echoCancellation,
    draft.noiseSuppression,
  );
  const formId = useId();

  return (
    <Dialog
      open
      onClose={onClose}
      title="Voice settings"
      actions={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" type="submit" form={formId}>
            Save
          </Button>
        </>
      }
    >
      <Form
        id={formId}
        onSubmit={(event) => {
          event.preventDefault();
          saveVoiceSettings(draft);
          onClose();
        }}
      >
        <DeviceField
          noun="Microphone"
          help="Quib sees your microphones once it may use one. Test the microphone to allow it."
          choice={draft.microphone}
          list={microphones}
          onChange={(microphone) => change({ microphone })}
        />
        <MicrophoneTestRow test={test} />
        <div className="voice-settings-speakers">
          <DeviceField
            noun="Speakers"
            help="Quib sees your speakers once it may use a microphone."
            choice={draft.speaker}
            list={speakers}
            onChange={(speaker) => change({ speaker })}
          />
          <TestSound deviceId={resolveDeviceId(draft.speaker, speakers)} />
        </div>
        <InputModeField
          reach={reach}
          value={draft.inputMode}
          onChange={(inputMode) => change({ inputMode })}
        />
        {draft.inputMode === "push-to-talk" ? (
          <PushToTalkKeyField
            binding={draft.pushToTalkKey}
            reach={reach}
            onChange={(pushToTalkKey) => change({ pushToTalkKey })}
            onCapturing={onCapturingKey}
          />
        ) : (
          <ActivationLevelField
            value={draft.activationLevel}
            level={test.running ? test.level : micLevel}
            onChange={(activationLevel) => change({ activationLevel })}
          />
        )}
        <NoiseSuppressionField
          value={draft.noiseSuppression}
          onChange={(noiseSuppression) => change({ noiseSuppression })}
        />
        <SwitchRow
          label="Echo cancellation"
          detail="Keep on unless you use headphones only"
          checked={draft.echoCancellation}
          onChange={(echoCancellation) => change({ echoCancellation })}
        />
      </Form>
    </Dialog>
  );
}

interface DeviceFieldProps {
  noun: string;
  // Shown while the webview hides the devices' labels.
  help: string;
  choice: DeviceChoice | null;
  list: readonly DeviceRecord[];
  onChange: (choice: DeviceChoice | null) => void;
}

function DeviceField({ noun, help, choice, list, onChange }: DeviceFieldProps) {
  const { options, value } = deviceSelect(noun, choice, list);
  return (
    <SelectField
      label={noun}
      options={options}
      value={value}
      help={labelsHidden(list) ? help : undefined}
      onChange={(event) => onChange(pickedDevice(event.target.value, choice, list))}
    />
  );
}

interface MicrophoneTest {
  running: boolean;
  // The running capture's level; null while none runs.
  level: Level | null;
  error: string | null;
  note: string | null;
  toggle: () => void;
}

// A capture of its own, heard by nobody, restarted whenever what it captures with changes.
function useMicrophoneTest(
  deviceId: string | null,
  echoCancellation: boolean,
  mode: NoiseSuppressionMode,
): MicrophoneTest {
  const [running, setRunning] = useState(false);
  const [capture, setCapture] = useState<{ level: Level } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  // The mode whose suppressor failed during this test; the test goes on with "basic".
  const [failedMode, setFailedMode] = useState<NoiseSuppressionMode | null>(null);
  const testMode: NoiseSuppressionMode = mode === failedMode ? "basic" : mode;

  useEffect(() => {
    if (!running) return;
    let ended = false;
    let stop: (() => void) | null = null;
    const stopTest = (text: string) => {
      if (ended) return;
      setError(text);
      setRunning(false);
    };
    startTestCapture(
      captureConstraints({ echoCancellation, noiseSuppression: testMode }, deviceId),
      testMode,
      () => stopTest("The microphone was disconnected."),
      () => {
        if (ended) return;
        setNote(unavailableText(testMode, "failed"));
        setFailedMode(testMode);
      },
    ).then(
      (started) => {
        if (ended) {
          started.stop();
          return;
        }
        stop = started.stop;
        setCapture({ level: started.level });
        if (started.unavailable && isEngineMode(testMode)) {
          setNote(unavailableText(testMode, started.unavailable));
        }
        // Allowing the microphone makes the labels visible.
        refreshDevices();
      },
      (failure: unknown) => stopTest(testFailureText(failure)),
    );
    return () => {
      ended = true;
      stop?.();
    };
  }, [running, deviceId, echoCancellation, testMode]);

  return {
    running,
    level: running ? (capture?.level ?? null) : null,
    error,
    note: running ? note : null,
    toggle() {
      setError(null);
      setNote(null);
      setFailedMode(null);
      setCapture(null);
      setRunning((was) => !was);
    },
  };
}

function MicrophoneTestRow({ test }: { test: MicrophoneTest }) {
  return (
    <div className="voice-settings-test">
      <div className="voice-settings-test__row">
        <Button size="small" icon="mic" onClick={test.toggle}>
          {test.running ? "Stop test" : "Test microphone"}
        </Button>
        <BarMeter level={test.level} kind="test" count={20} />
      </div>
      <AlertLine>{test.error}</AlertLine>
      {!test.error && (
        <p className="kit-field__note">
          {test.running
            ? "Speak to see the level. Nobody hears the test."
            : "Nobody hears the test, also during a call."}
        </p>
      )}
      <p role="status" className="kit-field__note">
        {test.note}
      </p>
    </div>
  );
}

function TestSound({ deviceId }: { deviceId: string | null }) {
  const [playing, setPlaying] = useState(false);
  const [failed, setFailed] = useState(false);
  const play = () => {
    setPlaying(true);
    setFailed(false);
    playTestSound(deviceId).then(
      () => setPlaying(false),
      () => {
        setPlaying(false);
        setFailed(true);
      },
    );
  };
  return (
    <div className="voice-settings-sound">
      <Button size="small" icon="voiceRoom" disabled={playing} onClick={play}>
        {playing ? "Playing…" : "Play test sound"}
      </Button>
      <AlertLine>{failed ? "Quib could not play on these speakers." : null}</AlertLine>
    </div>
  );
}

function InputModeField({
  reach,
  value,
  onChange,
}: {
  reach: PushToTalkReach;
  value: InputMode;
  onChange: (mode: InputMode) => void;
}) {
  const texts = pushToTalkTexts(reach, hostInfo()?.platform ?? null);
  return (
    <RadioGroup
      title="Input mode"
      value={value}
      onChange={onChange}
      options={[
        { value: "push-to-talk", label: "Push-to-talk", detail: texts.inputModeDetail },
        {
          value: "voice-activation",
          label: "Voice activation",
          detail: "Talk without a key. Works while a game has focus.",
        },
      ]}
    />
  );
}

function ActivationLevelField({
  value,
  level,
  onChange,
}: {
  value: number;
  level: Level | null;
  onChange: (level: number) => void;
}) {
  const id = useId();
  return (
    <div className="kit-field">
      <label className="kit-field__label" htmlFor={`${id}-range`}>
        Activation level
      </label>
      <div className="voice-settings-level">
        <ActivationMeter level={level} activationLevel={value} line={false} />
        <input
          id={`${id}-range`}
          className="voice-settings-level__range"
          type="range"
          min={ACTIVATION_LEVEL_MIN}
          max={ACTIVATION_LEVEL_MAX}
          step={1}
          value={value}
          aria-valuetext={`${value} dB`}
          aria-describedby={`${id}-help`}
          onChange={(event) => onChange(Number(event.target.value))}
        />
      </div>
      <p id={`${id}-help`} className="kit-field__note">
        {level
          ? "Speak as you do while playing: the microphone opens when the level passes the line. Raise the line if noise opens it, lower it if your first words are cut off."
          : "The microphone opens when your level passes the line. Test the microphone to see your level."}
      </p>
    </div>
  );
}

function NoiseSuppressionField({
  value,
  onChange,
}: {
  value: NoiseSuppressionMode;
  onChange: (mode: NoiseSuppressionMode) => void;
}) {
  const rate = useSyncExternalStore(subscribeOutputSampleRate, outputSampleRate);
  useEffect(probeSampleRate, []);
  return (
    <SegmentedControl
      title="Noise suppression"
      value={value}
      onChange={onChange}
      options={noiseSuppressionModes.map((mode) => {
        const { label, delay } = modeTexts(mode, rate);
        return { value: mode, label, detail: delay };
      })}
      help={modeTexts(value, rate).detail}
    />
  );
}
