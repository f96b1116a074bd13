import { useState, useSyncExternalStore } from "react";
import {
  connectionStatus,
  retryRealtimeNow,
  subscribeConnectionStatus,
  type ConnectionStatus,
} from "../../core/realtime";
import { Button, Icon } from "../../kit";

type StalledState = ConnectionStatus["state"];

export function noticeText(status: ConnectionStatus, lastStalled: StalledState | null): string {
  if (status.stalled) {
    const doing = status.state === "connecting" ? "Connecting…" : "Reconnecting…";
    return `${doing} What you see may be out of date.`;
  }
  if (lastStalled === null) return "";
  return lastStalled === "connecting" ? "Connected." : "Reconnected.";
}

// A strip while the realtime connection is stalled; afterwards only its status line stays, for
// screen readers, to tell that the connection is back.
export function ConnectionNotice() {
  const status = useSyncExternalStore(subscribeConnectionStatus, connectionStatus);
  const [lastStalled, setLastStalled] = useState<StalledState | null>(null);

  if (status.stalled && status.state !== lastStalled) setLastStalled(status.state);

  const text = noticeText(status, status.stalled ? status.state : lastStalled);
  return (
    <div className="shell-connection" data-stalled={status.stalled}>
      {status.stalled && <Icon name="signalOff" />}
      <p role="status" className={status.stalled ? "shell-connection-text" : "visually-hidden"}>
        {text}
      </p>
      {status.stalled && (
        <Button size="small" onClick={retryRealtimeNow}>
          Retry now
        </Button>
      )}
    </div>
  );
}
