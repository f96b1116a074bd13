import { createContext, useContext, useLayoutEffect, useState, useSyncExternalStore } from "react";
import type { ReactNode } from "react";
import { VoiceSettingsDialog } from "../../views/voice/VoiceSettingsDialog";
import { PushToTalkKeyDialog } from "../pushToTalk/PushToTalkKeyDialog";
import { programPorts } from "./programPorts";
import { createVoiceSession, type VoiceSession, type VoiceSessionValue } from "./voiceSession";

const VoiceSessionContext = createContext<VoiceSession | null>(null);

// Holds the voice session from sign-in to sign-out (the signed-in frame keys it by user) and the
// voice dialogs it owns.
export function VoiceSessionProvider({ children }: { children: ReactNode }) {
  // Made once per mount; started and ended by the effect, which a remount repeats.
  const [session] = useState(() => createVoiceSession(programPorts));
  useLayoutEffect(() => session.start(), [session]);
  return (
    <VoiceSessionContext.Provider value={session}>
      {children}
      <VoiceDialogs session={session} />
    </VoiceSessionContext.Provider>
  );
}

function VoiceDialogs({ session }: { session: VoiceSession }) {
  const value = useSyncExternalStore(session.subscribe, session.value);
  const dialog = useSyncExternalStore(session.subscribe, session.dialog);
  return (
    <>
      <PushToTalkKeyDialog
        open={dialog === "key"}
        binding={value.binding}
        reach={value.reach}
        onPick={session.pickKey}
        onClose={session.closeDialog}
      />
      <VoiceSettingsDialog
        open={dialog === "settings"}
        onClose={session.closeDialog}
        onCapturingKey={session.setCapturingKey}
        reach={value.reach}
        micLevel={value.micLevel}
      />
    </>
  );
}

// The voice session's public value, for views inside the signed-in frame.
export function useVoiceSession(): VoiceSessionValue {
  const session = useContext(VoiceSessionContext);
  if (!session) throw new Error("useVoiceSession is used outside the voice session");
  return useSyncExternalStore(session.subscribe, session.value);
}
