import { createStore } from "../stores/store";
import { browserEnvironment } from "./browserEnvironment";
import {
  initialStatus,
  RealtimeConnection,
  type ConnectionStatus,
  type RealtimeEnvironment,
} from "./connection";
import { publishEvent, publishResync } from "./eventBus";

export type { ConnectionStatus, RealtimeEnvironment } from "./connection";
export { subscribeEvent, subscribeResync } from "./eventBus";
export type { RealtimeEvent, RealtimeEvents, RealtimeEventType } from "./events";

// The status store: one value for the program, replaced only by a different value object.
const status = createStore<ConnectionStatus>(initialStatus);

export const connectionStatus = status.get;
export const subscribeConnectionStatus = status.subscribe;

let current: RealtimeConnection | null = null;

export function startRealtime(
  onSignedOut: () => void,
  env: RealtimeEnvironment = browserEnvironment,
): () => void {
  current?.stop();
  const connection = new RealtimeConnection(env, {
    onEvent: (event) => publishEvent(event.type, event.data),
    onResync: publishResync,
    onSignedOut,
    onStatus: status.set,
  });
  current = connection;
  status.set(initialStatus);
  connection.start();
  return () => {
    connection.stop();
    if (current !== connection) return;
    current = null;
    status.set(initialStatus);
  };
}

export function retryRealtimeNow(): void {
  current?.retryNow();
}
