// What the service offers, asked once per program run, signed in or not. Until it is known,
// mail counts as off.
import { apiRequest } from "./api";
import { createStore } from "./stores/store";

export interface Features {
  email: boolean;
}

export interface FeaturesStore {
  load(): Promise<void>;
  emailEnabled(): boolean;
  subscribe(listener: () => void): () => void;
}

function readFeatures(answer: unknown): Features {
  const record =
    typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
  return { email: record.email === true };
}

export function createFeatures(request: typeof apiRequest = apiRequest): FeaturesStore {
  const features = createStore<Features | null>(null);
  let inFlight: Promise<void> | null = null;

  return {
    // Concurrent callers share the request in flight; a failed one is forgotten so that the next
    // call asks again.
    load() {
      if (features.get() !== null) return Promise.resolve();
      if (inFlight !== null) return inFlight;
      inFlight = request("GET", "/api/features").then(
        (answer) => {
          inFlight = null;
          features.set(readFeatures(answer));
        },
        () => {
          inFlight = null;
        },
      );
      return inFlight;
    },
    emailEnabled: () => features.get()?.email ?? false,
    subscribe: features.subscribe,
  };
}

const programFeatures = createFeatures();

export const loadFeatures = programFeatures.load;
export const emailEnabled = programFeatures.emailEnabled;
export const subscribeFeatures = programFeatures.subscribe;
