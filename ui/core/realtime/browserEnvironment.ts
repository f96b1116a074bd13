import { apiRequest, serviceOrigin } from "../api";
import type { Clock, RealtimeEnvironment, RealtimeSocket } from "./connection";

// The platform's timers, looked up on every call so that a test's fake timers apply.
export const browserClock: Clock = {
  now: () => Date.now(),
  after(milliseconds, run) {
    const timer = setTimeout(run, milliseconds);
    return () => clearTimeout(timer);
  },
  every(milliseconds, run) {
    const timer = setInterval(run, milliseconds);
    return () => clearInterval(timer);
  },
};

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

export const browserEnvironment: RealtimeEnvironment = {
  fetchTicket,
  socketUrl,
  createSocket,
  onOnline: (handler) => onWindowEvent("online", handler),
  onOffline: (handler) => onWindowEvent("offline", handler),
  random: () => Math.random(),
  clock: browserClock,
};
