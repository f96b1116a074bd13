// The update store: asks the host for a newer version at start and every four hours, installs at
// once only when one turns up within the first minute, and otherwise waits for the user. Holds
// (a call in progress) block installing.
import { invokeHost, isInHost } from "./host";
import { createStore } from "./stores/store";

export interface UpdateState {
  on: boolean;
  checking: boolean;
  ready: string | null;
  held: boolean;
  installing: boolean;
  upToDate: boolean;
  failed: null | "check" | "install";
}

export interface Updates {
  start(): void;
  check(): void;
  install(): void;
  // Blocks installing until the returned release is called.
  hold(): () => void;
  subscribe(listener: () => void): () => void;
  getState(): UpdateState;
}

export interface UpdateHost {
  inHost: boolean;
  invoke(name: "check_for_update" | "install_update"): Promise<unknown>;
}

export const repeatEveryMs = 14_400_000;
export const installAtOnceWithinMs = 60_000;

type CheckAnswer =
  { status: "off" } | { status: "up-to-date" } | { status: "ready"; version: string };

function readCheckAnswer(answer: unknown): CheckAnswer | null {
  if (typeof answer !== "object" || answer === null) return null;
  const { status, version } = answer as { status?: unknown; version?: unknown };
  if (status === "off" || status === "up-to-date") return { status };
  if (status === "ready" && typeof version === "string") return { status, version };
  return null;
}

const defaultHost: UpdateHost = {
  get inHost() {
    return isInHost();
  },
  invoke: (name) => invokeHost(name),
};

export function createUpdates(host: UpdateHost = defaultHost): Updates {
  const createdAt = Date.now();
  const state = createStore<UpdateState>({
    on: host.inHost,
    checking: false,
    ready: null,
    held: false,
    installing: false,
    upToDate: false,
    failed: null,
  });
  // A change that alters nothing keeps the same state object.
  const change = (next: Partial<UpdateState>) => {
    const current = state.get();
    const keys = Object.keys(next) as (keyof UpdateState)[];
    if (keys.every((key) => current[key] === next[key])) return;
    state.set({ ...current, ...next });
  };
  const holds = new Set<symbol>();
  let repetition: ReturnType<typeof setInterval> | null = null;
  let started = false;

  const install = () => {
    const { ready, installing, held } = state.get();
    if (ready === null || installing || held) return;
    change({ installing: true, failed: null });
    // On success the program ends to run the new version; the state stays "installing".
    host.invoke("install_update").catch((error: unknown) => {
      console.warn("Quib could not install the update", error);
      change({ installing: false, failed: "install" });
    });
  };

  const check = async (auto: boolean) => {
    const { on, checking, installing } = state.get();
    if (!on || checking || installing) return;
    change({ checking: true });
    let answer: CheckAnswer | null;
    try {
      answer = readCheckAnswer(await host.invoke("check_for_update"));
      if (answer === null) throw "the host's answer to the update check is not understood";
    } catch (error) {
      console.warn("Quib could not look for an update", error);
      change({ checking: false, failed: "check" });
      return;
    }
    if (answer.status === "off") {
      change({ on: false, checking: false });
      if (repetition !== null) clearInterval(repetition);
      repetition = null;
      return;
    }
    change({
      checking: false,
      failed: null,
      ready: answer.status === "ready" ? answer.version : null,
      upToDate: answer.status === "up-to-date",
    });
    if (answer.status === "ready" && auto && Date.now() - createdAt <= installAtOnceWithinMs) {
      install();
    }
  };

  return {
    start() {
      if (started || !state.get().on) return;
      started = true;
      void check(true);
      repetition = setInterval(() => void check(false), repeatEveryMs);
    },
    check: () => void check(false),
    install,
    hold() {
      const token = Symbol("hold");
      holds.add(token);
      change({ held: true });
      return () => {
        if (!holds.delete(token)) return;
        change({ held: holds.size > 0 });
      };
    },
    subscribe: state.subscribe,
    getState: state.get,
  };
}

// The page's one store, made when first used (at start-up, by startUpdates).
let programUpdates: Updates | null = null;
function updates(): Updates {
  programUpdates ??= createUpdates();
  return programUpdates;
}

export const startUpdates = () => updates().start();
export const checkForUpdate = () => updates().check();
export const installUpdate = () => updates().install();
export const holdUpdates = () => updates().hold();
export const subscribeUpdates = (listener: () => void) => updates().subscribe(listener);
export const updateState = () => updates().getState();
