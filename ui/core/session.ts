import { apiRequest, isApiError, setBearerToken } from "./api";
import { invokeHost, isInHost } from "./host";
import { eventBus, type EventBus } from "./realtime/eventBus";
import { createStore } from "./stores/store";
import { isUser, type User } from "./user";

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

export interface Session {
  sessionState(): SessionState;
  subscribeSession(listener: () => void): () => void;
  signedInUserId(): string | null;
  restoreSession(): Promise<void>;
  // Asks again while the service is out of reach, which stays the state until the answer.
  retryUnreachable(): Promise<void>;
  signIn(username: string, password: string): Promise<void>;
  register(username: string, password: string, email: string): Promise<void>;
  redeemResetToken(token: string, password: string): Promise<void>;
  signOut(): Promise<void>;
  accountDeleted(): Promise<void>;
  sessionEnded(): Promise<void>;
  replaceSessionUser(user: User): void;
  startSessionWatcher(): () => void;
}

export interface SessionOptions {
  // Chosen on first use when not given: inside the host the session rides on a bearer token.
  transport?: SessionTransport;
  // Where the session watcher hears of user changes and resyncs.
  events?: Pick<EventBus, "subscribeEvent" | "subscribeResync">;
}

function userOf(answer: unknown): User {
  const user = (answer as { user?: unknown } | null | undefined)?.user;
  if (!isUser(user)) throw new TypeError("the service answered without a user record");
  return user;
}

export function createSession(options: SessionOptions = {}): Session {
  const events = options.events ?? eventBus;
  let chosenTransport = options.transport ?? null;
  const sessionTransport = (): SessionTransport => {
    chosenTransport ??= isInHost() ? bearerTransport : cookieTransport;
    return chosenTransport;
  };

  // Every change is a new value and notifies, even when it equals the old one.
  const state = createStore<SessionState>({ status: "loading" });

  // A sign-out the user asked for wins over an ending the service reports meanwhile: signing out
  // ends the session at the service, which then closes the realtime socket and refuses the next
  // ticket before the sign-out has finished here. Such an ending only counts if the sign-out fails.
  let signingOut: Promise<void> | null = null;

  const signedInUserId = () => {
    const current = state.get();
    return current.status === "signed-in" ? current.user.id : null;
  };

  const forget = async () => {
    setBearerToken(null);
    await sessionTransport().save(null);
  };

  const adopt = async (answer: unknown) => {
    const user = userOf(answer);
    const token = (answer as { token?: unknown }).token;
    if (typeof token === "string" && token !== "") {
      setBearerToken(token);
      await sessionTransport().save(token);
    }
    state.set({ status: "signed-in", user });
  };

  const replaceSessionUser = (user: User) => {
    if (state.get().status !== "signed-in") return;
    state.set({ status: "signed-in", user });
  };

  // Counts only if the sign-out in flight fails.
  const endAfter = (signOut: Promise<void>) => void signOut.catch(() => sessionEnded());

  const sessionEnded = async (): Promise<void> => {
    if (state.get().status !== "signed-in") return;
    if (signingOut) return endAfter(signingOut);
    await forget();
    // While forgetting, the user may have signed out or the account been deleted: theirs stands.
    if (state.get().status !== "signed-in") return;
    if (signingOut) return endAfter(signingOut);
    state.set({ status: "signed-out", why: "ended" });
  };

  // Fails, leaving the user signed in, when the service could not be told.
  const signOut = (): Promise<void> => {
    const attempt = (async () => {
      await apiRequest("DELETE", "/api/session");
      await forget();
      state.set({ status: "signed-out", why: "user" });
    })();
    signingOut = attempt;
    const settled = () => {
      if (signingOut === attempt) signingOut = null;
    };
    attempt.then(settled, settled);
    return attempt;
  };

  // Only the newest restore's answer counts: an older one may come back later.
  let restores = 0;
  const restore = async (showLoading: boolean): Promise<void> => {
    const restoring = ++restores;
    const answer = (next: SessionState) => {
      if (restoring === restores) state.set(next);
    };
    if (showLoading) state.set({ status: "loading" });
    setBearerToken(await sessionTransport().load());
    try {
      answer({ status: "signed-in", user: userOf(await apiRequest("GET", "/api/session")) });
    } catch (error) {
      if (isApiError(error) && error.status === 401) {
        await forget();
        answer({ status: "signed-out", why: "none" });
      } else {
        // Not known whether the session is valid: the loaded token stays for "Try again".
        answer({ status: "unreachable" });
      }
    }
  };

  return {
    sessionState: state.get,
    subscribeSession: state.subscribe,
    signedInUserId,

    restoreSession: () => restore(true),
    retryUnreachable: () => restore(false),

    async signIn(username, password) {
      const transport = sessionTransport().transport;
      await adopt(await apiRequest("POST", "/api/session", { username, password, transport }));
    },

    // An empty e-mail means none: the request then has no `email` member at all.
    async register(username, password, email) {
      const transport = sessionTransport().transport;
      const body =
        email === "" ? { username, password, transport } : { username, password, email, transport };
      await adopt(await apiRequest("POST", "/api/account", body));
    },

    async redeemResetToken(token, password) {
      const transport = sessionTransport().transport;
      await adopt(
        await apiRequest("POST", "/api/password-resets/use", { token, password, transport }),
      );
    },

    signOut,

    async accountDeleted() {
      await forget();
      state.set({ status: "signed-out", why: "deleted" });
    },

    sessionEnded,
    replaceSessionUser,

    // Keeps the signed-in user's record current and notices a session that the service ended.
    startSessionWatcher() {
      let stopped = false;
      const stopUserEvents = events.subscribeEvent("user.updated", (user) => {
        if (user.id === signedInUserId()) replaceSessionUser(user);
      });
      const stopResync = events.subscribeResync(() => {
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
    },
  };
}

// The program's one sign-in state.
export const session = createSession();

export const {
  sessionState,
  subscribeSession,
  signedInUserId,
  restoreSession,
  retryUnreachable,
  signIn,
  register,
  redeemResetToken,
  signOut,
  accountDeleted,
  sessionEnded,
  replaceSessionUser,
  startSessionWatcher,
} = session;
