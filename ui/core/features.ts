// What the service offers, asked once per program run, signed in or not. Until it is known,
// mail counts as off.
import { apiRequest } from "./api";
import { createListeners } from "./listeners";

export interface Features {
  email: boolean;
}

let features: Features | null = null;
let request: Promise<void> | null = null;
const listeners = createListeners();

function readFeatures(answer: unknown): Features {
  const record =
    typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
  return { email: record.email === true };
}

// Concurrent callers share the request in flight; a failed one is forgotten so that the next
// call asks again.
export function loadFeatures(): Promise<void> {
  if (features !== null) return Promise.resolve();
  if (request !== null) return request;
  request = apiRequest("GET", "/api/features").then(
    (answer) => {
      features = readFeatures(answer);
      request = null;
      listeners.notify();
    },
    () => {
      request = null;
    },
  );
  return request;
}

export function emailEnabled(): boolean {
  return features?.email ?? false;
}

export const subscribeFeatures = listeners.subscribe;
