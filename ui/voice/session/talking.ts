// The talking rule: what the engine is told about the microphone.
import type { InputMode } from "../settings/voiceSettings";

export interface TalkInputs {
  mode: InputMode;
  pressed: boolean;
  voice: boolean;
  muted: boolean;
  deafened: boolean;
}

// In voice activation the gate decides, in push-to-talk the key; mute and deafen both silence.
export function talks(inputs: TalkInputs): boolean {
  const wants = inputs.mode === "voice-activation" ? inputs.voice : inputs.pressed;
  return wants && !inputs.muted && !inputs.deafened;
}
