import type { ServiceHandle } from "../lib/service";
import { TestSocket } from "../lib/websocket";

// Requests to the reference service as the UI makes them, plus the session helpers the
// service tests share.

export interface Answer {
  status: number;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- tests read each answer by the shape they expect
  body: any;
  text: string;
  headers: Headers;
}

export interface Call {
  body?: unknown;
  /** Sent as it is (not JSON-encoded). */
  raw?: string | Uint8Array;
  token?: string;
  cookie?: string;
  origin?: string;
  headers?: Record<string, string>;
}

export async function call(
  service: ServiceHandle,
  method: string,
  path: string,
  options: Call = {},
): Promise<Answer> {
  const headers: Record<string, string> = { ...options.headers };
  let body: string | Uint8Array | undefined;
  if (options.raw !== undefined) body = options.raw;
  else if (options.body !== undefined) {
    body = JSON.stringify(options.body);
    headers["Content-Type"] = "application/json";
  }
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  if (options.cookie) headers.Cookie = options.cookie;
  if (options.origin) headers.Origin = options.origin;
  const response = await fetch(service.origin + path, {
    method,
    headers,
    body: body as BodyInit | undefined,
  });
  const text = await response.text();
  let parsed: Answer["body"];
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = null;
  }
  return { status: response.status, body: parsed, text, headers: response.headers };
}

let counter = 0;
/** A username that is new in this run. */
export function newUsername(prefix = "user"): string {
  counter += 1;
  return `${prefix}_${process.pid % 1000}_${counter}`;
}

export interface Account {
  username: string;
  password: string;
  token: string;
  userId: string;
}

export async function register(
  service: ServiceHandle,
  extra: { email?: string } = {},
): Promise<Account> {
  const username = newUsername();
  const password = `pass ${username} word`;
  // Many registrations at once on a machine with few cores fill the service's hashing queue; it
  // then answers 503 with Retry-After, and a client waits that long and asks again.
  let answer: Answer;
  for (let attempt = 1; ; attempt += 1) {
    answer = await call(service, "POST", "/api/account", {
      body: { username, password, transport: "bearer", ...extra },
    });
    if (answer.status !== 503 || attempt === 10) break;
    const wait = Number(answer.headers.get("retry-after") ?? "1");
    await new Promise((resolve) => setTimeout(resolve, Math.max(1, wait) * 1000));
  }
  if (answer.status !== 200) throw new Error(`registering failed: ${answer.status} ${answer.text}`);
  return { username, password, token: answer.body.token, userId: answer.body.user.id };
}

export async function signIn(service: ServiceHandle, account: Account): Promise<string> {
  const answer = await call(service, "POST", "/api/session", {
    body: { username: account.username, password: account.password, transport: "bearer" },
  });
  if (answer.status !== 200) throw new Error(`signing in failed: ${answer.status} ${answer.text}`);
  return answer.body.token;
}

/** Signs in with the cookie transport; answers the Cookie header value to send. */
export async function signInWithCookie(service: ServiceHandle, account: Account): Promise<string> {
  const answer = await call(service, "POST", "/api/session", {
    body: { username: account.username, password: account.password, transport: "cookie" },
    origin: service.origin,
  });
  if (answer.status !== 200) throw new Error(`signing in failed: ${answer.status} ${answer.text}`);
  return sessionCookie(answer);
}

export function sessionCookie(answer: Answer): string {
  const setCookie = answer.headers.get("set-cookie") ?? "";
  return setCookie.split(";")[0]!;
}

/** Opens a realtime socket for a session and waits for its "ready" frame. */
export async function openSocket(
  service: ServiceHandle,
  auth: { token?: string; cookie?: string },
  origin = "quib://app",
): Promise<TestSocket> {
  const ticket = await call(service, "POST", "/api/realtime/tickets", {
    ...auth,
    origin: auth.cookie ? service.origin : undefined,
  });
  if (ticket.status !== 200) throw new Error(`no ticket: ${ticket.status} ${ticket.text}`);
  const socket = await TestSocket.connect(socketUrl(service, ticket.body.ticket), origin);
  const ready = await socket.nextJson();
  if (ready.type !== "ready") throw new Error(`the first frame was ${JSON.stringify(ready)}`);
  return socket;
}

export function socketUrl(service: ServiceHandle, ticket: string): string {
  return `ws://127.0.0.1:${service.port}/api/realtime?ticket=${encodeURIComponent(ticket)}`;
}

/** Calls and insists on a 2xx answer; answers its body. */
export async function ok(
  service: ServiceHandle,
  method: string,
  path: string,
  options: Call = {},
): Promise<Answer["body"]> {
  const answer = await call(service, method, path, options);
  if (answer.status >= 300)
    throw new Error(`${method} ${path} answered ${answer.status} ${answer.text}`);
  return answer.body;
}

export interface Frame {
  type: string;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- tests read each payload by the shape they expect
  data?: any;
}

/**
 * Every frame the service sent the socket so far. The service answers a ping after whatever it
 * queued for the socket before, so the frames up to the pong are all that was sent.
 */
export async function framesSoFar(socket: TestSocket): Promise<Frame[]> {
  socket.send(JSON.stringify({ type: "ping" }));
  const frames: Frame[] = [];
  for (;;) {
    const frame = await socket.nextJson();
    if (frame.type === "pong") return frames;
    frames.push(frame);
  }
}

/** A new channel of `owner`'s that `joiners` entered through one link invite. */
export async function channelWith(
  service: ServiceHandle,
  owner: Account,
  joiners: Account[] = [],
  name = "Guild",
): Promise<{ id: string; name: string }> {
  const { channel } = await ok(service, "POST", "/api/channels", {
    token: owner.token,
    body: { name },
  });
  if (joiners.length > 0) {
    const { code } = await ok(service, "POST", `/api/channels/${channel.id}/invites`, {
      token: owner.token,
      body: { expiresIn: 3600, maxUses: 0 },
    });
    for (const joiner of joiners)
      await ok(service, "POST", "/api/invites/accept", { token: joiner.token, body: { code } });
  }
  return channel;
}

/** `one` asks `other` to be friends and `other` accepts. */
export async function befriend(service: ServiceHandle, one: Account, other: Account) {
  await ok(service, "POST", "/api/friends/requests", {
    token: one.token,
    body: { username: other.username },
  });
  await ok(service, "POST", `/api/friends/requests/${one.userId}/accept`, { token: other.token });
}
