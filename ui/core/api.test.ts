import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ApiError,
  apiDownload,
  apiFetch,
  apiRequest,
  failureKind,
  fileNameFromDisposition,
  isNetworkFailure,
  retryDelaySeconds,
  serviceOrigin,
  setBearerToken,
} from "./api";
import type { HostBridge } from "./host";

// Inside the host its injected script offers the build settings; only they matter here.
const desktopBridge: HostBridge = {
  platform: "linux",
  pushToTalkReach: "global",
  serviceOrigin: "https://desktop.example",
  mediaOrigin: "wss://media.desktop.example",
  version: "0.0.0",
  invoke: async () => null,
  listen: async () => async () => {},
};
const host = {
  set inside(inside: boolean) {
    if (inside) (globalThis as { quibHost?: HostBridge }).quibHost = desktopBridge;
    else delete (globalThis as { quibHost?: HostBridge }).quibHost;
  },
};

const fetchMock = vi.fn<typeof fetch>();

function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json", ...headers },
  });
}

function sentRequest(index = 0): { url: string; init: RequestInit } {
  const call = fetchMock.mock.calls[index];
  if (!call) throw new Error(`no request ${index}`);
  return { url: String(call[0]), init: call[1] ?? {} };
}

function caught(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (error: unknown) => error,
  );
}

beforeEach(() => {
  host.inside = false;
  vi.stubGlobal("location", { origin: "https://quib.example" });
  vi.stubGlobal("fetch", fetchMock);
  fetchMock.mockReset();
  setBearerToken(null);
});

afterEach(() => {
  host.inside = false;
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("service origin", () => {
  it("is the page's origin in a plain browser and the build setting inside the host", () => {
    expect(serviceOrigin()).toBe("https://quib.example");
    host.inside = true;
    expect(serviceOrigin()).toBe("https://desktop.example");
  });
});

describe("sending", () => {
  it.each([
    { body: undefined, contentType: undefined, sent: undefined },
    { body: { name: "a" }, contentType: "application/json", sent: '{"name":"a"}' },
    { body: null, contentType: "application/json", sent: "null" },
    { body: "text", contentType: "application/json", sent: '"text"' },
  ])("body $body is sent as $sent", async ({ body, contentType, sent }) => {
    fetchMock.mockResolvedValueOnce(new Response(null, { status: 204 }));
    await apiRequest("POST", "/api/things?x=1", body);
    const { url, init } = sentRequest();
    expect(url).toBe("https://quib.example/api/things?x=1");
    expect(init.method).toBe("POST");
    expect(init.body).toBe(sent);
    expect(init.headers).toEqual(contentType ? { "Content-Type": contentType } : {});
    expect(init.credentials).toBeUndefined();
  });

  it("sends a binary object unchanged, with no JSON content type", async () => {
    fetchMock.mockResolvedValueOnce(json(200, { user: {} }));
    const picture = new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" });
    await apiRequest("PUT", "/api/profile/avatar", picture);
    expect(sentRequest().init.body).toBe(picture);
    expect(sentRequest().init.headers).toEqual({});
  });

  it("carries the bearer token set before the call, and none after it is cleared", async () => {
    fetchMock.mockImplementation(async () => new Response(null, { status: 204 }));
    setBearerToken("secret-token");
    await apiRequest("DELETE", "/api/session");
    setBearerToken(null);
    await apiRequest("DELETE", "/api/session");
    expect(sentRequest(0).init.headers).toEqual({ Authorization: "Bearer secret-token" });
    expect(sentRequest(1).init.headers).toEqual({});
  });
});

describe("answers", () => {
  it("yields nothing for 204 and the parsed JSON otherwise", async () => {
    fetchMock.mockResolvedValueOnce(new Response(null, { status: 204 }));
    expect(await apiRequest("DELETE", "/api/thing")).toBeUndefined();
    fetchMock.mockResolvedValueOnce(json(200, { ok: [1] }));
    expect(await apiRequest("GET", "/api/thing")).toEqual({ ok: [1] });
  });

  it("fails a 200 with an empty body, and not with an ApiError", async () => {
    fetchMock.mockResolvedValueOnce(new Response("", { status: 200 }));
    const error = await caught(apiRequest("DELETE", "/api/thing"));
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(ApiError);
  });

  it("passes a network failure through unchanged and never retries it", async () => {
    const offline = new TypeError("Failed to fetch");
    fetchMock.mockRejectedValue(offline);
    expect(await caught(apiRequest("GET", "/api/thing"))).toBe(offline);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("marks only failures of the request itself as network failures", async () => {
    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    expect(isNetworkFailure(await caught(apiRequest("GET", "/api/thing")))).toBe(true);
    fetchMock.mockResolvedValueOnce(new Response("", { status: 200 }));
    expect(isNetworkFailure(await caught(apiRequest("GET", "/api/thing")))).toBe(false);
    fetchMock.mockResolvedValueOnce(json(404, { error: "not_found", message: "Gone." }));
    expect(isNetworkFailure(await caught(apiRequest("GET", "/api/thing")))).toBe(false);
    expect(isNetworkFailure(new TypeError("Failed to fetch"))).toBe(false);
  });
});

describe("the error record", () => {
  it.each([
    {
      name: "an HTML 503",
      answer: new Response("<html>down</html>", { status: 503 }),
      expected: [503, "unknown", "The API answered 503", null, null],
    },
    {
      name: "a JSON refusal",
      answer: json(400, { error: "invalid_name", message: "names are short", field: "name" }),
      expected: [
        400,
        "invalid_name",
        "names are short",
        null,
        { error: "invalid_name", message: "names are short", field: "name" },
      ],
    },
    {
      name: "a numeric error member",
      answer: json(409, { error: 7 }),
      expected: [409, "unknown", "The API answered 409", null, { error: 7 }],
    },
    {
      name: "JSON that is no object",
      answer: json(404, ["gone"]),
      expected: [404, "unknown", "The API answered 404", null, ["gone"]],
    },
    {
      name: "a Retry-After in seconds",
      answer: json(429, { error: "rate_limited", message: "slow down" }, { "Retry-After": "120" }),
      expected: [
        429,
        "rate_limited",
        "slow down",
        120,
        { error: "rate_limited", message: "slow down" },
      ],
    },
    {
      name: "a Retry-After as a date",
      answer: json(503, {}, { "Retry-After": "Wed, 21 Oct 2026 07:28:00 GMT" }),
      expected: [503, "unknown", "The API answered 503", null, {}],
    },
  ])("is complete for $name", async ({ answer, expected }) => {
    fetchMock.mockResolvedValueOnce(answer);
    const error = await caught(apiRequest("POST", "/api/thing"));
    expect(error).toBeInstanceOf(ApiError);
    expect(Object.keys(error as object)).toEqual([
      "status",
      "code",
      "message",
      "retryAfter",
      "body",
    ]);
    expect(Object.values(error as object)).toEqual(expected);
    expect((error as ApiError).name).toBe("ApiError");
  });
});

describe("rate limit retries", () => {
  it.each([
    { retryAfter: 0, window: [1, 2] },
    { retryAfter: 1, window: [1, 2] },
    { retryAfter: 60, window: [60, 120] },
    { retryAfter: 61, window: null },
    { retryAfter: null, window: null },
  ])("a Retry-After of $retryAfter waits within $window seconds", ({ retryAfter, window }) => {
    const error = new ApiError(429, "rate_limited", "slow", retryAfter, null);
    if (window === null) {
      expect(retryDelaySeconds(error, () => 0)).toBeNull();
      return;
    }
    expect(retryDelaySeconds(error, () => 0)).toBe(window[0]);
    const longest = retryDelaySeconds(error, () => 0.999999) ?? 0;
    expect(longest).toBeGreaterThan(window[1]! - 0.001);
    expect(longest).toBeLessThan(window[1]!);
  });

  it("gives no delay to other statuses", () => {
    expect(retryDelaySeconds(new ApiError(503, "unknown", "x", 5, null))).toBeNull();
  });

  it("retries a GET after the drawn delay with the same request", async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    setBearerToken("t");
    fetchMock
      .mockResolvedValueOnce(json(429, { error: "rate_limited" }, { "Retry-After": "2" }))
      .mockResolvedValueOnce(json(200, { fine: true }));
    const answer = apiRequest("GET", "/api/thing");
    await vi.advanceTimersByTimeAsync(2999);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await answer).toEqual({ fine: true });
    expect(sentRequest(1)).toEqual(sentRequest(0));
  });

  it("fails after the sixth 429 in a row with the last error", async () => {
    vi.useFakeTimers();
    let count = 0;
    fetchMock.mockImplementation(async () => {
      count += 1;
      return json(
        429,
        { error: "rate_limited", message: `answer ${count}` },
        { "Retry-After": "1" },
      );
    });
    const failure = caught(apiRequest("GET", "/api/thing"));
    await vi.advanceTimersByTimeAsync(5 * 2000);
    const error = (await failure) as ApiError;
    expect(fetchMock).toHaveBeenCalledTimes(6);
    expect(error.message).toBe("answer 6");
    expect(error.retryAfter).toBe(1);
  });

  it.each([
    { method: "POST", retryAfter: "3" },
    { method: "GET", retryAfter: "61" },
    { method: "GET", retryAfter: undefined },
  ] as const)("fails a $method at once when Retry-After is $retryAfter", async (row) => {
    const headers: Record<string, string> = row.retryAfter ? { "Retry-After": row.retryAfter } : {};
    fetchMock.mockResolvedValue(json(429, { error: "rate_limited", message: "wait" }, headers));
    const error = (await caught(apiFetch(row.method, "/api/thing"))) as ApiError;
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(error.code).toBe("rate_limited");
    expect(error.retryAfter).toBe(row.retryAfter ? Number(row.retryAfter) : null);
  });
});

describe("downloads", () => {
  it.each([
    { header: 'attachment; filename="quib-data-ana.json"', name: "quib-data-ana.json" },
    { header: 'attachment;filename="a b.json"', name: "a b.json" },
    { header: 'attachment; filename="../etc/passwd"', name: null },
    { header: 'attachment; filename="a\\\\b.json"', name: null },
    { header: 'attachment; filename=""', name: null },
    { header: "attachment; filename=plain.json", name: null },
    { header: "attachment; filename*=UTF-8''x.json", name: null },
    { header: 'filename="no-semicolon.json"', name: null },
    { header: null, name: null },
  ])("reads $header as $name", ({ header, name }) => {
    expect(fileNameFromDisposition(header)).toBe(name);
  });

  it("gives the bytes with their media type and the suggested name", async () => {
    fetchMock.mockResolvedValueOnce(
      new Response('{"me":1}', {
        status: 200,
        headers: {
          "Content-Type": "application/json",
          "Content-Disposition": 'attachment; filename="quib-data-ana.json"',
        },
      }),
    );
    const download = await apiDownload("/api/account/export");
    expect(sentRequest().init.method).toBe("GET");
    expect(download.fileName).toBe("quib-data-ana.json");
    expect(download.blob.type).toBe("application/json");
    expect(await download.blob.text()).toBe('{"me":1}');
  });
});

describe("failure kinds", () => {
  it.each([
    { failure: new ApiError(429, "rate_limited", "", 30, null), kind: "rateLimited" },
    { failure: new ApiError(500, "unknown", "", null, null), kind: "serverFault" },
    { failure: new ApiError(503, "rate_limited", "", 5, null), kind: "rateLimited" },
    { failure: new ApiError(401, "unauthorized", "", null, null), kind: "refused" },
    { failure: new ApiError(499, "unknown", "", null, null), kind: "refused" },
    { failure: new TypeError("Failed to fetch"), kind: "unreachable" },
    { failure: "odd", kind: "unreachable" },
  ])("$failure is $kind", ({ failure, kind }) => {
    expect(failureKind(failure)).toBe(kind);
  });
});
