import { Icon } from "../../kit";

// The footer of the signed-in frame. Until the voice session exists there is never a call, so it
// shows the place of a user who is not in voice.
export function VoiceDock() {
  return (
    <footer className="shell-dock" aria-label="Voice controls" data-region tabIndex={-1}>
      <div className="shell-dock-place">
        <span className="shell-dock-tile">
          <Icon name="notInVoice" />
        </span>
        <span className="shell-dock-lines">
          <span className="shell-dock-title">Not in voice</span>
          <span className="shell-dock-hint">Join a voice room or call a friend</span>
        </span>
      </div>
    </footer>
  );
}
