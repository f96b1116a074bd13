import { apiRequest, isApiError, serviceOrigin } from "./api";
import { publishEvent, publishResync } from "./eventBus";
import { createListeners } from "./listeners";
import { realtimeEventTypes, type RealtimeEventType } from "./realtimeEvents";

export { subscribeEvent, subscribeResync } from "./eventBus";
export type { RealtimeEventType } from "./realtimeEvents";

export interface ConnectionStatus {
  state: "connecting" | "connected" | "reconnecting";
  stalled: boolean;
}

export interface RealtimeSocket {
  onMessage: ((data: unknown) => void) | null;
  onClose: ((code: number) => void) | null;
  send(text: string): void;
  close(): void;
}

export interface RealtimeEnvironment {
  fetchTicket(): Promise<string>;
  socketUrl(ticket: string): string;
  createSocket(url: string): RealtimeSocket;
  onOnline(handler: () => void): () => void;
  onOffline(handler: () => void): () => void;
  random(): number;
}

export interface RealtimeFrame {
  type: "ready" | "pong" | "resync" | RealtimeEventType;
  data?: unknown;
}

export interface RealtimeCallbacks {
  onEvent(frame: RealtimeFrame): void;
  onResync(): void;
  onSignedOut(): void;
  onStatus(status: ConnectionStatus): void;
}

const backoffBase = 1000;
const backoffCeiling = 30000;
const largestExponent = 10;
const resyncSpread = 5000;
const defaultPingInterval = 30000;
const smallestPingInterval = 1000;
const stallAfter = 5000;
export const sessionClosedCode = 4401;

const initialStatus: ConnectionStatus = { state: "connecting", stalled: false };

const connectionFrameTypes = new Set<string>(["ready", "pong", "resync"]);
const eventFrameTypes = new Set<string>(realtimeEventTypes);

// Only text that parses to an object of a known type with, where required, an object as data.
export function acceptFrame(raw: unknown): RealtimeFrame | null {
  if (typeof raw !== "string") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const { type, data } = parsed as { type?: unknown; data?: unknown };
  if (typeof type !== "string") return null;
  if (type === "pong" || type === "resync") return parsed as RealtimeFrame;
  if (!connectionFrameTypes.has(type) && !eventFrameTypes.has(type)) return null;
  if (typeof data !== "object" || data === null) return null;
  return parsed as RealtimeFrame;
}

type Timer = ReturnType<typeof setTimeout>;

export class RealtimeConnection {
  readonly env: RealtimeEnvironment;
  readonly callbacks: RealtimeCallbacks;
  private socket: RealtimeSocket | null = null;
  private attempt = 0;
  private retryTimer: Timer | null = null;
  private pingTimer: ReturnType<typeof setInterval> | null = null;
  private resyncTimer: Timer | null = null;
  private holdUntil = 0;
  private awaitingPong = false;
  private closedForSession = false;
  private stopped = false;
  private stopListening: Array<() => void> = [];
  private status: ConnectionStatus = initialStatus;
  private stallTimer: Timer | null = null;

  constructor(env: RealtimeEnvironment, callbacks: RealtimeCallbacks) {
    this.env = env;
    this.callbacks = callbacks;
  }

  start(): void {
    this.stopListening = [
      this.env.onOnline(() => this.retryNow()),
      this.env.onOffline(() => this.offline()),
    ];
    this.waitForStall();
    void this.open();
  }

  stop(): void {
    this.stopped = true;
    for (const stopListening of this.stopListening) stopListening();
    this.stopListening = [];
    this.clearRetryTimer();
    if (this.resyncTimer !== null) clearTimeout(this.resyncTimer);
    this.resyncTimer = null;
    this.clearStallTimer();
    this.drop();
  }

  retryNow(): void {
    if (this.retryTimer === null || Date.now() < this.holdUntil) return;
    this.clearRetryTimer();
    void this.open();
  }

  private async open(): Promise<void> {
    this.clearRetryTimer();
    let ticket: string;
    try {
      ticket = await this.env.fetchTicket();
    } catch (error) {
      if (this.stopped) return;
      if (isApiError(error) && error.status === 401) {
        this.stop();
        this.callbacks.onSignedOut();
        return;
      }
      const retryAfter = isApiError(error) ? error.retryAfter : null;
      this.retry(retryAfter !== null ? retryAfter * 1000 : 0);
      return;
    }
    if (this.stopped) return;
    let socket: RealtimeSocket;
    try {
      socket = this.env.createSocket(this.env.socketUrl(ticket));
    } catch {
      this.retry();
      return;
    }
    this.socket = socket;
    socket.onMessage = (data) => this.receive(data);
    socket.onClose = (code) => {
      this.drop();
      if (code === sessionClosedCode) {
        this.retry(0, !this.closedForSession);
        this.closedForSession = true;
      } else {
        this.retry();
      }
    };
  }

  private receive(raw: unknown): void {
    const frame = acceptFrame(raw);
    if (frame === null) return;
    switch (frame.type) {
      case "ready":
        this.startPinging((frame.data as { pingInterval?: unknown }).pingInterval);
        this.connected();
        this.callbacks.onResync();
        return;
      case "pong":
        this.awaitingPong = false;
        this.attempt = 0;
        this.closedForSession = false;
        return;
      case "resync":
        if (this.resyncTimer !== null) clearTimeout(this.resyncTimer);
        this.resyncTimer = setTimeout(() => {
          this.resyncTimer = null;
          this.callbacks.onResync();
        }, this.env.random() * resyncSpread);
        return;
      default:
        this.callbacks.onEvent(frame);
    }
  }

  private startPinging(interval: unknown): void {
    this.stopPinging();
    this.awaitingPong = false;
    const period =
      typeof interval === "number" && Number.isFinite(interval) && interval >= smallestPingInterval
        ? interval
        : defaultPingInterval;
    this.pingTimer = setInterval(() => {
      if (this.awaitingPong) {
        this.drop();
        this.retry();
        return;
      }
      this.awaitingPong = true;
      this.send({ type: "ping" });
    }, period);
  }

  private stopPinging(): void {
    if (this.pingTimer !== null) clearInterval(this.pingTimer);
    this.pingTimer = null;
  }

  private send(frame: object): void {
    try {
      this.socket?.send(JSON.stringify(frame));
    } catch {
      // A socket that cannot send is noticed by the missing pong.
    }
  }

  // Detach before closing, so the dropped socket's own close event never reaches the connection.
  private drop(): void {
    this.stopPinging();
    const socket = this.socket;
    if (socket === null) return;
    this.socket = null;
    socket.onMessage = null;
    socket.onClose = null;
    try {
      socket.close();
    } catch {
      // Already closed.
    }
  }

  private retry(delay = 0, immediate = false): void {
    if (this.stopped || this.retryTimer !== null) return;
    this.lost();
    const backoff = Math.min(
      backoffCeiling,
      backoffBase * 2 ** Math.min(this.attempt, largestExponent),
    );
    const wait = immediate ? 0 : Math.max(delay, backoff / 2 + (this.env.random() * backoff) / 2);
    this.holdUntil = Date.now() + delay;
    this.attempt += 1;
    this.retryTimer = setTimeout(() => void this.open(), wait);
  }

  private offline(): void {
    if (this.socket === null) return;
    this.drop();
    this.retry();
  }

  private clearRetryTimer(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private clearStallTimer(): void {
    if (this.stallTimer !== null) clearTimeout(this.stallTimer);
    this.stallTimer = null;
  }

  private connected(): void {
    this.clearStallTimer();
    this.setStatus({ state: "connected", stalled: false });
  }

  private lost(): void {
    if (this.status.state !== "connected") return;
    this.setStatus({ state: "reconnecting", stalled: false });
    this.waitForStall();
  }

  private waitForStall(): void {
    this.clearStallTimer();
    this.stallTimer = setTimeout(() => {
      this.stallTimer = null;
      this.setStatus({ state: this.status.state, stalled: true });
    }, stallAfter);
  }

  private setStatus(next: ConnectionStatus): void {
    if (next.state === this.status.state && next.stalled === this.status.stalled) return;
    this.status = next;
    this.callbacks.onStatus(next);
  }
}

// The status store: one value for the program, replaced only by a different value object.
let status: ConnectionStatus = initialStatus;
const statusListeners = createListeners();

function setConnectionStatus(next: ConnectionStatus): void {
  if (next === status) return;
  status = next;
  statusListeners.notify();
}

export function connectionStatus(): ConnectionStatus {
  return status;
}

export const subscribeConnectionStatus = statusListeners.subscribe;

function socketUrl(ticket: string): string {
  const origin = serviceOrigin();
  const scheme = origin.startsWith("https:") ? "wss:" : "ws:";
  const rest = origin.slice(origin.indexOf(":") + 1);
  return `${scheme}${rest}/api/realtime?${new URLSearchParams({ ticket }).toString()}`;
}

function createSocket(url: string): RealtimeSocket {
  const webSocket = new WebSocket(url);
  const socket: RealtimeSocket = {
    onMessage: null,
    onClose: null,
    send: (text) => webSocket.send(text),
    close: () => webSocket.close(),
  };
  webSocket.onmessage = (event) => socket.onMessage?.(event.data);
  webSocket.onclose = (event) => socket.onClose?.(event.code);
  return socket;
}

async function fetchTicket(): Promise<string> {
  const answer = await apiRequest<{ ticket?: unknown } | undefined>(
    "POST",
    "/api/realtime/tickets",
  );
  if (typeof answer?.ticket !== "string")
    throw new TypeError("the service answered without a ticket");
  return answer.ticket;
}

function onWindowEvent(name: "online" | "offline", handler: () => void): () => void {
  globalThis.addEventListener(name, handler);
  return () => globalThis.removeEventListener(name, handler);
}

export const defaultRealtimeEnvironment: RealtimeEnvironment = {
  fetchTicket,
  socketUrl,
  createSocket,
  onOnline: (handler) => onWindowEvent("online", handler),
  onOffline: (handler) => onWindowEvent("offline", handler),
  random: () => Math.random(),
};

let current: RealtimeConnection | null = null;

export function startRealtime(
  onSignedOut: () => void,
  env: RealtimeEnvironment = defaultRealtimeEnvironment,
): () => void {
  current?.stop();
  const connection = new RealtimeConnection(env, {
    onEvent: (frame) => publishEvent(frame.type as RealtimeEventType, frame.data),
    onResync: publishResync,
    onSignedOut,
    onStatus: setConnectionStatus,
  });
  current = connection;
  setConnectionStatus(initialStatus);
  connection.start();
  return () => {
    connection.stop();
    if (current !== connection) return;
    current = null;
    setConnectionStatus(initialStatus);
  };
}

export function retryRealtimeNow(): void {
  current?.retryNow();
}
