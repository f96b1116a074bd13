import { isApiError } from "../api";
import type { RealtimeEvent, RealtimeEventType } from "./events";
import { acceptFrame, pingFrame } from "./frames";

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

// Wall-clock time and cancellable timers; each start gives back its cancel action.
export interface Clock {
  now(): number;
  after(milliseconds: number, run: () => void): () => void;
  every(milliseconds: number, run: () => void): () => void;
}

// Everything the connection needs from the world around it, so that tests can script it.
export interface RealtimeEnvironment {
  fetchTicket(): Promise<string>;
  socketUrl(ticket: string): string;
  createSocket(url: string): RealtimeSocket;
  onOnline(handler: () => void): () => void;
  onOffline(handler: () => void): () => void;
  random(): number;
  clock: Clock;
}

export interface RealtimeCallbacks {
  onEvent(event: RealtimeEvent): void;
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
// The service closes with this code when the session behind the ticket is no longer valid.
const sessionClosedCode = 4401;

// The wait before attempt `attempt` (0 for the first retry): a doubling that stops at the ceiling,
// spread over its upper half so that many clients do not come back at the same moment.
export function backoffWait(attempt: number, random: () => number): number {
  const backoff = Math.min(backoffCeiling, backoffBase * 2 ** Math.min(attempt, largestExponent));
  return backoff / 2 + (random() * backoff) / 2;
}

export const initialStatus: ConnectionStatus = { state: "connecting", stalled: false };

type Cancel = () => void;

// One socket's life and its successors': tickets, backoff, pings, ready and resync.
export class RealtimeConnection {
  readonly env: RealtimeEnvironment;
  readonly callbacks: RealtimeCallbacks;
  private socket: RealtimeSocket | null = null;
  private attempt = 0;
  private retryTimer: Cancel | null = null;
  private pingTimer: Cancel | null = null;
  private resyncTimer: Cancel | null = null;
  private holdUntil = 0;
  private awaitingPong = false;
  private closedForSession = false;
  private stopped = false;
  private stopListening: Cancel[] = [];
  private status: ConnectionStatus = initialStatus;
  private stallTimer: Cancel | null = null;
  // A malformed payload is reported once per event type, not once per frame.
  private readonly reported = new Set<RealtimeEventType>();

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
    this.resyncTimer?.();
    this.resyncTimer = null;
    this.clearStallTimer();
    this.drop();
  }

  retryNow(): void {
    if (this.retryTimer === null || this.env.clock.now() < this.holdUntil) return;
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
    const frame = acceptFrame(raw, (type, data) => this.reportInvalid(type, data));
    if (frame === null) return;
    switch (frame.type) {
      case "ready":
        this.startPinging(frame.data.pingInterval);
        this.connected();
        this.callbacks.onResync();
        return;
      case "pong":
        this.awaitingPong = false;
        this.attempt = 0;
        this.closedForSession = false;
        return;
      case "resync":
        this.resyncTimer?.();
        this.resyncTimer = this.env.clock.after(this.env.random() * resyncSpread, () => {
          this.resyncTimer = null;
          this.callbacks.onResync();
        });
        return;
      default:
        this.callbacks.onEvent(frame);
    }
  }

  private reportInvalid(type: RealtimeEventType, data: object): void {
    if (this.reported.has(type)) return;
    this.reported.add(type);
    console.error(`the service sent a malformed ${type} event; such events are dropped`, data);
  }

  private startPinging(interval: unknown): void {
    this.stopPinging();
    this.awaitingPong = false;
    const period =
      typeof interval === "number" && Number.isFinite(interval) && interval >= smallestPingInterval
        ? interval
        : defaultPingInterval;
    this.pingTimer = this.env.clock.every(period, () => {
      if (this.awaitingPong) {
        this.drop();
        this.retry();
        return;
      }
      this.awaitingPong = true;
      this.send(pingFrame);
    });
  }

  private stopPinging(): void {
    this.pingTimer?.();
    this.pingTimer = null;
  }

  private send(text: string): void {
    try {
      this.socket?.send(text);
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
    const wait = immediate ? 0 : Math.max(delay, backoffWait(this.attempt, this.env.random));
    this.holdUntil = this.env.clock.now() + delay;
    this.attempt += 1;
    this.retryTimer = this.env.clock.after(wait, () => void this.open());
  }

  private offline(): void {
    if (this.socket === null) return;
    this.drop();
    this.retry();
  }

  private clearRetryTimer(): void {
    this.retryTimer?.();
    this.retryTimer = null;
  }

  private clearStallTimer(): void {
    this.stallTimer?.();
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
    this.stallTimer = this.env.clock.after(stallAfter, () => {
      this.stallTimer = null;
      this.setStatus({ state: this.status.state, stalled: true });
    });
  }

  private setStatus(next: ConnectionStatus): void {
    if (next.state === this.status.state && next.stalled === this.status.stalled) return;
    this.status = next;
    this.callbacks.onStatus(next);
  }
}
