import { expect, vi } from "vitest";
import { browserClock } from "../core/realtime/browserEnvironment";
import {
  RealtimeConnection,
  type ConnectionStatus,
  type RealtimeEnvironment,
  type RealtimeSocket,
} from "../core/realtime/connection";

export class FakeSocket implements RealtimeSocket {
  onMessage: ((data: unknown) => void) | null = null;
  onClose: ((code: number) => void) | null = null;
  sent: string[] = [];
  closed = false;
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    this.closed = true;
  }
  frame(value: unknown) {
    this.onMessage?.(typeof value === "string" ? value : JSON.stringify(value));
  }
  ready(pingInterval: unknown = 30000) {
    this.frame({ type: "ready", data: { pingInterval } });
  }
  closedByService(code: number) {
    this.onClose?.(code);
  }
}

// A scripted world around one connection: tickets, sockets, online state and the random source.
export function fakeWorld() {
  const sockets: FakeSocket[] = [];
  const ticketTimes: number[] = [];
  const tickets: Array<() => Promise<string>> = [];
  const online = new Set<() => void>();
  const offline = new Set<() => void>();
  const log: string[] = [];
  const statuses: ConnectionStatus[] = [];
  let ticketCount = 0;
  const controls = { random: 0.5, createFails: false };
  const env: RealtimeEnvironment = {
    fetchTicket: () => {
      ticketTimes.push(Date.now());
      const scripted = tickets.shift();
      if (scripted) return scripted();
      ticketCount += 1;
      return Promise.resolve(`ticket-${ticketCount}`);
    },
    socketUrl: (ticket: string) => `wss://svc.example/api/realtime?ticket=${ticket}`,
    createSocket: (url: string) => {
      if (controls.createFails) throw new SyntaxError("bad url");
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    onOnline: (handler: () => void) => {
      online.add(handler);
      return () => online.delete(handler);
    },
    onOffline: (handler: () => void) => {
      offline.add(handler);
      return () => offline.delete(handler);
    },
    random: () => controls.random,
    clock: browserClock,
  };
  const connection = new RealtimeConnection(env, {
    onEvent: (frame) => log.push(`event ${frame.type}`),
    onResync: () => log.push("resync"),
    onSignedOut: () => log.push("signed out"),
    onStatus: (status) => statuses.push(status),
  });
  return {
    sockets,
    ticketTimes,
    tickets,
    online,
    offline,
    log,
    statuses,
    get random() {
      return controls.random;
    },
    set random(value: number) {
      controls.random = value;
    },
    get createFails() {
      return controls.createFails;
    },
    set createFails(value: boolean) {
      controls.createFails = value;
    },
    get socket(): FakeSocket {
      const last = sockets.at(-1);
      if (!last) throw new Error("no socket yet");
      return last;
    },
    env,
    connection,
  };
}

export const settle = () => vi.advanceTimersByTimeAsync(0);

export async function connected(
  world: ReturnType<typeof fakeWorld>,
  pingInterval: unknown = 30000,
) {
  world.connection.start();
  await settle();
  world.socket.ready(pingInterval);
}

// The next ticket request comes exactly `wait` ms from now, not a millisecond sooner.
export async function expectNextAttemptAfter(world: ReturnType<typeof fakeWorld>, wait: number) {
  const before = world.ticketTimes.length;
  if (wait > 0) {
    await vi.advanceTimersByTimeAsync(wait - 1);
    expect(world.ticketTimes).toHaveLength(before);
  }
  await vi.advanceTimersByTimeAsync(wait > 0 ? 1 : 0);
  expect(world.ticketTimes).toHaveLength(before + 1);
}
