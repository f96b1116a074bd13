// A stand-in for the API client in one store's unit tests: answers queued per request line
// ("GET /api/channels"), each answered when the test says so or at once, and every call kept.
import { afterEach } from "vitest";
import type { apiRequest } from "../core/api";
import type { User } from "../core/user";

interface Waiting {
  line: string;
  body: unknown;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export function fakeRequest() {
  const standing = new Map<string, unknown>();
  const calls: Array<{ line: string; body: unknown }> = [];
  const held: Waiting[] = [];
  let holding = false;

  const request = ((method: string, path: string, body?: unknown) => {
    const line = `${method} ${path}`;
    calls.push({ line, body });
    return new Promise<unknown>((resolve, reject) => {
      if (holding) {
        held.push({ line, body, resolve, reject });
        return;
      }
      if (!standing.has(line)) {
        reject(new Error(`no answer for ${line}`));
        return;
      }
      const answer = standing.get(line);
      if (answer instanceof Error) reject(answer);
      else resolve(answer);
    });
  }) as typeof apiRequest;

  return {
    request,
    calls,
    lines: () => calls.map((call) => call.line),
    // Answers this line with `answer` from now on (an Error fails it).
    answer(line: string, answer: unknown) {
      standing.set(line, answer);
    },
    // Keeps requests waiting until release(): to test answers that come late.
    hold() {
      holding = true;
    },
    held,
    release(index: number, answer: unknown) {
      const [waiting] = held.splice(index, 1);
      if (!waiting) throw new Error("no request waits");
      if (answer instanceof Error) waiting.reject(answer);
      else waiting.resolve(answer);
    },
  };
}

export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// A user record for tests, named after its id.
export const person = (id: string): User => ({
  id,
  username: `user_${id}`,
  nickname: null,
  avatarUrl: null,
  deleted: false,
});

// Stops what a test started, after each test: push a module's stop action here.
export function stopsAfterEach(): Array<() => void> {
  const stops: Array<() => void> = [];
  afterEach(() => {
    for (const stop of stops.splice(0)) stop();
  });
  return stops;
}
