import { apiRequest, isApiError, setBearerToken } from "./api";
import { subscribeEvent, subscribeResync } from "./eventBus";
import { invokeHost, isInHost } from "./host";
import { createListeners } from "./listeners";
import type { User } from "./user";

export type SignedOutReason = "none" | "ended" | "deleted" | "user";

export type SessionState =
  | { status: "loading" }
  | { status: "signed-in"; user: User }
  | { status: "signed-out"; why: SignedOutReason }
  | { status: "unreachable" };

// How the session credential travels: a bearer token kept in the host's vault, or the
// service's own cookie.
export interface SessionTransport {
  transport: "bearer" | "cookie";
  load(): Promise<string | null>;
  save(token: string | null): Promise<void>;
}

const bearerTransport: SessionTransport = {
  transport: "bearer",
  async load() {
    try {
      const token = await invokeHost("read_session_token", {});
      return typeof token === "string" ? token : null;
    } catch (error) {
      console.error("the saved session could not be read", error);
      return null;
    }
  },
  async save(token) {
    try {
      await invokeHost("write_session_token", { token });
    } catch (error) {
      // The session goes on for this run with the token in memory only.
      console.error("the session could not be saved", error);
    }
  },
};

const cookieTransport: SessionTransport = {
  transport: "cookie",
  async load() {
    return null;
  },
  async save() {},
};

let chosenTransport: SessionTransport | null = null;

// Chosen once, on first use at start: inside the host the session rides on a bearer token.
function sessionTransport(): SessionTransport {
  chosenTransport ??= isInHost() ? bearerTransport : cookieTransport;
  return chosenTransport;
}

let state: SessionState = { status: "loading" };
const listeners = createListeners();

export function sessionState(): SessionState {
  return state;
}

export const subscribeSession = listeners.subscribe;

// Every change is a new value and notifies, even when it equals the old one.
function setState(next: SessionState): void {
  state = next;
  listeners.notify();
}

export function signedInUserId(): string | null {
  return state.status === "signed-in" ? state.user.id : null;
}

function isUser(value: unknown): value is User {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.id === "string" && typeof record.username === "string";
}

function userOf(answer: unknown): User {
  const user = (answer as { user?: unknown } | null | undefined)?.user;
  if (!isUser(user)) throw new TypeError("the service answered without a user record");
  return user;
}

async function forget(): Promise<void> {
  setBearerToken(null);
  await sessionTransport().save(null);
}

async function adopt(answer: unknown): Promise<void> {
  const user = userOf(answer);
  const token = (answer as { token?: unknown }).token;
  if (typeof token === "string" && token !== "") {
    setBearerToken(token);
    await sessionTransport().save(token);
  }
  setState({ status: "signed-in", user });
}

export async function restoreSession(): Promise<void> {
  setState({ status: "loading" });
  setBearerToken(await sessionTransport().load());
  try {
    const user = userOf(await apiRequest("GET", "/api/session"));
    setState({ status: "signed-in", user });
  } catch (error) {
    if (isApiError(error) && error.status === 401) {
      await forget();
      setState({ status: "signed-out", why: "none" });
    } else {
      // Not known whether the session is valid: the loaded token stays for "Try again".
      setState({ status: "unreachable" });
    }
  }
}

export async function signIn(username: string, password: string): Promise<void> {
  const transport = sessionTransport().transport;
  await adopt(await apiRequest("POST", "/api/session", { username, password, transport }));
}

// An empty e-mail means none: the request then has no `email` member at all.
export async function register(username: string, password: string, email: string): Promise<void> {
  const transport = sessionTransport().transport;
  const body =
    email === "" ? { username, password, transport } : { username, password, email, transport };
  await adopt(await apiRequest("POST", "/api/account", body));
}

export async function useResetToken(token: string, password: string): Promise<void> {
  const transport = sessionTransport().transport;
  await adopt(await apiRequest("POST", "/api/password-resets/use", { token, password, transport }));
}

// Fails, leaving the user signed in, when the service could not be told.
export async function signOut(): Promise<void> {
  await apiRequest("DELETE", "/api/session");
  await forget();
  setState({ status: "signed-out", why: "user" });
}

export async function accountDeleted(): Promise<void> {
  await forget();
  setState({ status: "signed-out", why: "deleted" });
}

export async function sessionEnded(): Promise<void> {
  if (state.status !== "signed-in") return;
  await forget();
  setState({ status: "signed-out", why: "ended" });
}

export function replaceSessionUser(user: User): void {
  if (state.status !== "signed-in") return;
  setState({ status: "signed-in", user });
}

// Keeps the signed-in user's record current and notices a session that the service ended.
export function startSessionWatcher(): () => void {
  let stopped = false;
  const stopUserEvents = subscribeEvent("user.updated", (user) => {
    if (state.status === "signed-in" && isUser(user) && user.id === state.user.id)
      replaceSessionUser(user);
  });
  const stopResync = subscribeResync(() => {
    apiRequest("GET", "/api/session").then(
      (answer) => {
        if (stopped) return;
        const user = (answer as { user?: unknown } | undefined)?.user;
        if (isUser(user)) replaceSessionUser(user);
      },
      (error: unknown) => {
        if (!stopped && isApiError(error) && error.status === 401) void sessionEnded();
      },
    );
  });
  return () => {
    stopped = true;
    stopUserEvents();
    stopResync();
  };
}
