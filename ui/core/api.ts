import { hostBuildSettings, isInHost } from "./host";

export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

// The one error record of the API client: an answer outside 2xx.
export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  override readonly message: string;
  readonly retryAfter: number | null;
  readonly body: unknown;

  constructor(
    status: number,
    code: string,
    message: string,
    retryAfter: number | null,
    body: unknown,
  ) {
    // No message to the base class, so the five fields are the record's own fields in their order.
    super();
    this.status = status;
    this.code = code;
    this.message = message;
    this.retryAfter = retryAfter;
    this.body = body;
  }
}
Object.defineProperty(ApiError.prototype, "name", {
  value: "ApiError",
  configurable: true,
  writable: true,
});

export function isApiError(failure: unknown): failure is ApiError {
  return failure instanceof ApiError;
}

// Failures of fetch itself: the request never reached the service. They pass on unchanged and are
// only remembered here, so that callers can tell them from other failures that are no ApiError.
const networkFailures = new WeakSet<object>();

export function isNetworkFailure(failure: unknown): boolean {
  return typeof failure === "object" && failure !== null && networkFailures.has(failure);
}

async function send(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (failure) {
    if (typeof failure === "object" && failure !== null) networkFailures.add(failure);
    throw failure;
  }
}

// How views choose their words for a failure; the words themselves belong to the views.
export type FailureKind = "rateLimited" | "serverFault" | "refused" | "unreachable";

export function failureKind(failure: unknown): FailureKind {
  if (!(failure instanceof ApiError)) return "unreachable";
  if (failure.code === "rate_limited") return "rateLimited";
  if (failure.status >= 500) return "serverFault";
  return "refused";
}

// Inside the host the service origin is a build setting; a plain browser talks to the origin it was served from.
export function serviceOrigin(): string {
  const origin = isInHost() ? hostBuildSettings().serviceOrigin : globalThis.location.origin;
  return origin.replace(/\/+$/, "");
}

let bearerToken: string | null = null;

export function setBearerToken(token: string | null): void {
  bearerToken = token;
}

const maxRetries = 5;
const longestRetryAfter = 60;

export function retryDelaySeconds(
  error: ApiError,
  random: () => number = Math.random,
): number | null {
  if (error.status !== 429 || error.retryAfter === null || error.retryAfter > longestRetryAfter)
    return null;
  const base = Math.max(1, error.retryAfter);
  return base + random() * base;
}

function readRetryAfter(response: Response): number | null {
  const header = response.headers.get("Retry-After");
  if (header === null) return null;
  const seconds = Number.parseInt(header, 10);
  return Number.isNaN(seconds) ? null : seconds;
}

// The parsed JSON body, or null when it is not JSON (or not readable).
async function readJsonBody(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return null;
  }
}

async function errorFrom(response: Response): Promise<ApiError> {
  const retryAfter = readRetryAfter(response);
  const body = await readJsonBody(response);
  let code = "unknown";
  let message = `The API answered ${response.status}`;
  if (typeof body === "object" && body !== null) {
    const record = body as Record<string, unknown>;
    if (typeof record.error === "string") code = record.error;
    if (typeof record.message === "string") message = record.message;
  }
  return new ApiError(response.status, code, message, retryAfter, body);
}

function wait(milliseconds: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

export async function apiFetch(
  method: HttpMethod,
  path: string,
  body?: unknown,
): Promise<Response> {
  const isBinary = body instanceof Blob;
  const headers: Record<string, string> = {};
  if (body !== undefined && !isBinary) headers["Content-Type"] = "application/json";
  if (bearerToken !== null) headers.Authorization = `Bearer ${bearerToken}`;
  const payload: BodyInit | undefined =
    body === undefined ? undefined : isBinary ? body : JSON.stringify(body);
  const url = serviceOrigin() + path;

  for (let attempt = 0; ; attempt += 1) {
    const response = await send(url, { method, headers, body: payload });
    if (response.ok) return response;
    const error = await errorFrom(response);
    const delay = method === "GET" && attempt < maxRetries ? retryDelaySeconds(error) : null;
    if (delay === null) throw error;
    await wait(delay * 1000);
  }
}

export async function apiRequest<T = unknown>(
  method: HttpMethod,
  path: string,
  body?: unknown,
): Promise<T> {
  const response = await apiFetch(method, path, body);
  if (response.status === 204) return undefined as T;
  return (await response.json()) as T;
}

export interface Download {
  blob: Blob;
  fileName: string | null;
}

const quotedFileName = /;\s*filename="([^"/\\]+)"/;

export function fileNameFromDisposition(header: string | null): string | null {
  if (header === null) return null;
  return quotedFileName.exec(header)?.[1] ?? null;
}

export async function apiDownload(path: string): Promise<Download> {
  const response = await apiFetch("GET", path);
  const fileName = fileNameFromDisposition(response.headers.get("Content-Disposition"));
  return { blob: await response.blob(), fileName };
}
