import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startLiveKit, type LiveKitHandle } from "./livekit";
import { serverProcess } from "./serverProcess";

// Starts the reference service (build/server/quib-server) for one test file: a free loopback
// port, a fresh data folder, mail into its outbox; with `livekit`, a real LiveKit beside it.

export const repoRoot = fileURLToPath(new URL("../..", import.meta.url));

export interface ServiceOptions {
  /** Extra flags, after the standard ones (a later flag wins). */
  flags?: string[];
  /** Extra environment variables for the server process. */
  env?: Record<string, string>;
  /** The UI folder to serve; build/ui by default. */
  ui?: string;
  /** The binary; QUIB_SERVER or build/server/quib-server by default. */
  binary?: string;
  /**
   * Starts a LiveKit media server on free ports with a fresh key pair, tells the service about
   * it and points its webhooks at the service; it stops with the service.
   */
  livekit?: boolean;
  /** How long a direct call rings, in milliseconds (a test build's `--ring-ms`); 30 s if not set. */
  ringMs?: number;
}

export interface Mail {
  file: string;
  to: string;
  subject: string;
  headers: Record<string, string>;
  body: string;
  /** The whole message as written (headers and body). */
  text: string;
  /** Every http(s) link in the body, in order. */
  links: string[];
}

export interface ServiceHandle {
  origin: string;
  port: number;
  dataDir: string;
  /** The mails written so far, oldest first. */
  outbox(): Mail[];
  /** Waits for a mail that matches (polling the outbox). */
  waitForMail(match: (mail: Mail) => boolean, timeoutMs?: number): Promise<Mail>;
  /** What the server wrote to its output so far. */
  log(): string;
  /** The running server's process id (for /proc and prlimit). */
  pid(): number;
  /**
   * SIGTERM (or the signal given: SIGKILL plays a crash), then waits for the exit; LiveKit, when
   * started, stops too. The data folder stays.
   */
  stop(signal?: NodeJS.Signals): Promise<void>;
  /** Starts again on the same port and data folder (and LiveKit on its ports). */
  start(): Promise<void>;
  /** Stops (LiveKit too) and removes the data folder. */
  dispose(): Promise<void>;
  /** The media server started with the `livekit` option, or null. */
  readonly livekit: LiveKitHandle | null;
}

/** The path LiveKit posts its webhooks to. */
export const webhookPath = "/api/voice/webhook";

// All tests come from 127.0.0.1, so the per-address limits are lifted; tests of the limits
// set their own.
const testLimits =
  "sign-in-address=10000/900,sign-in-unknown=10000/900,register-address=10000/3600," +
  "reset-address=10000/3600,mail-account=10000/3600";

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

export function readOutbox(dataDir: string): Mail[] {
  const folder = join(dataDir, "outbox");
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((name) => name.endsWith(".eml") && !name.startsWith("."))
    .sort()
    .map((name) => parseMail(join(folder, name)));
}

export function parseMail(file: string): Mail {
  const text = readFileSync(file, "utf8").replace(/\r\n/g, "\n");
  const split = text.indexOf("\n\n");
  const head = split < 0 ? text : text.slice(0, split);
  const body = split < 0 ? "" : text.slice(split + 2);
  const headers: Record<string, string> = {};
  for (const line of head.split("\n")) {
    const colon = line.indexOf(":");
    if (colon > 0) headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  return {
    file,
    to: headers.to ?? "",
    subject: headers.subject ?? "",
    headers,
    body,
    text,
    links: body.match(/https?:\/\/[^\s<>"]+/g) ?? [],
  };
}

export async function startService(options: ServiceOptions = {}): Promise<ServiceHandle> {
  const binary =
    options.binary ?? process.env.QUIB_SERVER ?? join(repoRoot, "build/server/quib-server");
  if (!existsSync(binary))
    throw new Error(`the service is not built: ${binary} is missing (run scripts/build.sh)`);
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const dataDir = mkdtempSync(join(tmpdir(), "quib-service-"));
  const livekit = options.livekit
    ? await startLiveKit({ webhookUrl: `${origin}${webhookPath}` })
    : null;
  const livekitFlags = livekit ? ["--livekit-url", livekit.url, "--livekit-key", livekit.key] : [];
  const args = [
    "--listen",
    `127.0.0.1:${port}`,
    "--data",
    dataDir,
    "--public-origin",
    origin,
    "--allowed-origins",
    "quib://app",
    "--ui",
    options.ui ?? join(repoRoot, "build/ui"),
    "--rate-limit",
    testLimits,
    ...livekitFlags,
    ...(options.ringMs === undefined ? [] : ["--ring-ms", String(options.ringMs)]),
    ...(options.flags ?? []),
  ];
  const env: Record<string, string> = {};
  for (const [key, value] of Object.entries(process.env))
    if (value !== undefined && !key.startsWith("QUIB_")) env[key] = value;
  // The secret goes by environment, as an operator would give it.
  const secret: Record<string, string> = livekit ? { QUIB_LIVEKIT_SECRET: livekit.secret } : {};
  const server = serverProcess(
    "quib-server",
    { binary, args, env: { ...env, ...secret, ...options.env } },
    async () => (await fetch(`${origin}/api/features`)).ok,
    30,
  );

  async function start(): Promise<void> {
    await livekit?.start();
    await server.start();
  }

  async function stop(signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
    await server.stop(signal);
    await livekit?.stop();
  }

  try {
    await start();
  } catch (error) {
    await livekit?.dispose();
    throw error;
  }
  return {
    origin,
    port,
    dataDir,
    outbox: () => readOutbox(dataDir),
    async waitForMail(match, timeoutMs = 5_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const found = readOutbox(dataDir).find(match);
        if (found) return found;
        if (Date.now() > deadline) throw new Error("no such mail arrived in the outbox");
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    },
    log: server.output,
    pid() {
      const pid = server.pid();
      if (!pid) throw new Error("quib-server is not running");
      return pid;
    },
    stop,
    start,
    async dispose() {
      await stop();
      await livekit?.dispose();
      rmSync(dataDir, { recursive: true, force: true });
    },
    livekit,
  };
}
