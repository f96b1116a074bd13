// A fake of the service's JSON API for the views' unit tests: answers queued per request line,
// a standing answer for lines asked again and again, and every request kept for the test to read.
import { vi } from "vitest";

export interface SeenRequest {
  line: string;
  body: unknown;
}

type Answer = { status: number; body?: unknown } | "offline" | Promise<never>;

export function fakeService(features: { email: boolean }) {
  const answers = new Map<string, Answer[]>();
  const standing = new Map<string, Answer>([
    ["GET /api/features", { status: 200, body: features }],
  ]);
  const requests: SeenRequest[] = [];

  const fetch = vi.fn(async (url: string | URL | Request, init: RequestInit = {}) => {
    const line = `${init.method ?? "GET"} ${new URL(String(url)).pathname}`;
    requests.push({
      line,
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
    });
    const answer = answers.get(line)?.shift() ?? standing.get(line);
    if (answer === undefined) return json(500, { error: "unexpected", message: line });
    if (answer === "offline") throw new TypeError("Failed to fetch");
    if (answer instanceof Promise) return answer;
    return answer.status === 204
      ? new Response(null, { status: 204 })
      : json(answer.status, answer.body);
  });

  return {
    fetch,
    requests,
    // Requests other than the features question.
    sent: () => requests.filter((request) => request.line !== "GET /api/features"),
    answer(line: string, ...queued: Answer[]) {
      answers.set(line, [...(answers.get(line) ?? []), ...queued]);
    },
    // The answer to every request of the line once its queue is empty.
    always(line: string, answer: Answer) {
      standing.set(line, answer);
    },
  };
}

export type FakeService = ReturnType<typeof fakeService>;

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

export const refusal = (status: number, error: string, message = "Refused.") => ({
  status,
  body: { error, message },
});

export const ana = { id: "u1", username: "ana", nickname: null, avatarUrl: null, deleted: false };

export const validToken = "A".repeat(40) + "_-9";
