// The e-mail state that the account settings dialog shows while it is open.
import { apiRequest } from "./api";
import { eventBus, type EventBus } from "./realtime/eventBus";
import { isEmailRecord, type EmailRecord } from "./realtime/events";
import { createStore } from "./stores/store";

export type EmailState =
  { status: "loading" } | { status: "ready"; record: EmailRecord } | { status: "failed" };

export interface EmailWatch {
  state(): EmailState;
  subscribe(listener: () => void): () => void;
  // The record an e-mail operation answered.
  set(record: EmailRecord): void;
  stop(): void;
}

export interface EmailWatchOptions {
  request?: typeof apiRequest;
  events?: Pick<EventBus, "subscribeEvent" | "subscribeResync">;
}

const loading: EmailState = Object.freeze({ status: "loading" });
const failed: EmailState = Object.freeze({ status: "failed" });

export function watchEmail(options: EmailWatchOptions = {}): EmailWatch {
  const request = options.request ?? apiRequest;
  const events = options.events ?? eventBus;
  const store = createStore<EmailState>(loading);
  // Raised by every fetch, record and stop: an answer counts only while it is the newest news.
  let version = 0;
  let stopped = false;

  const show = (record: EmailRecord) => {
    if (stopped) return;
    version += 1;
    store.set({ status: "ready", record });
  };

  const load = async () => {
    version += 1;
    const mine = version;
    try {
      const answer = await request<unknown>("GET", "/api/account/email");
      if (version !== mine) return;
      if (typeof answer !== "object" || answer === null || !isEmailRecord(answer))
        throw new TypeError("the service answered without an e-mail record");
      store.set({ status: "ready", record: answer });
    } catch {
      // A failed reload keeps the record shown.
      if (version === mine && store.get().status !== "ready") store.set(failed);
    }
  };

  const subscriptions = [
    events.subscribeEvent("email.updated", show),
    events.subscribeResync(() => void load()),
  ];
  void load();

  return {
    state: store.get,
    subscribe: store.subscribe,
    set: show,
    stop() {
      if (stopped) return;
      stopped = true;
      version += 1;
      for (const unsubscribe of subscriptions) unsubscribe();
    },
  };
}
