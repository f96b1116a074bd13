import { randomBytes } from "node:crypto";
import { createSocket } from "node:dgram";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { serverProcess } from "./serverProcess";
import { freePort, repoRoot } from "./service";

// Starts a real LiveKit media server (build/third-party/livekit/livekit-server, which
// `./quib setup` builds) on free loopback ports with a fresh key pair, for one test file.

export interface LiveKitHandle {
  /** The signalling address a client connects to (ws://127.0.0.1:port). */
  url: string;
  /** The same server over HTTP, for its server API. */
  httpUrl: string;
  key: string;
  secret: string;
  /** What the server wrote to its output so far. */
  log(): string;
  /** SIGKILL, as a crash of the media server would; the service goes on. */
  kill(): Promise<void>;
  /** SIGTERM, then waits for the exit; the folder stays for a start. */
  stop(): Promise<void>;
  /** Starts again on the same ports and keys. */
  start(): Promise<void>;
  /** Stops it and removes its folder. */
  dispose(): Promise<void>;
}

export interface LiveKitOptions {
  /** Where LiveKit posts its webhooks. */
  webhookUrl: string;
  /** The binary; LIVEKIT_SERVER or build/third-party/livekit/livekit-server by default. */
  binary?: string;
}

const udpRangeSize = 20;

function udpPortFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = createSocket("udp4");
    socket.once("error", () => resolve(false));
    socket.bind(port, "127.0.0.1", () => socket.close(() => resolve(true)));
  });
}

// A run of UDP ports nobody holds now; random so that files that run one after another (or
// in other worktrees) do not meet on the same range.
async function freeUdpRange(): Promise<number> {
  for (let attempt = 0; attempt < 50; attempt++) {
    const start = 40_000 + Math.floor(Math.random() * 20_000);
    const checks = await Promise.all(
      Array.from({ length: udpRangeSize }, (_, index) => udpPortFree(start + index)),
    );
    if (checks.every(Boolean)) return start;
  }
  throw new Error("no free UDP port range for LiveKit");
}

export async function startLiveKit(options: LiveKitOptions): Promise<LiveKitHandle> {
  const binary =
    options.binary ??
    process.env.LIVEKIT_SERVER ??
    join(repoRoot, "build/third-party/livekit/livekit-server");
  if (!existsSync(binary))
    throw new Error(`LiveKit is not built: ${binary} is missing (run ./quib setup)`);
  const port = await freePort();
  const tcpPort = await freePort();
  const udpStart = await freeUdpRange();
  const key = `test${randomBytes(6).toString("hex")}`;
  const secret = randomBytes(32).toString("base64url");
  const folder = mkdtempSync(join(tmpdir(), "quib-livekit-"));
  const config = join(folder, "livekit.yaml");
  writeFileSync(
    config,
    [
      `port: ${port}`,
      "bind_addresses: [127.0.0.1]",
      "rtc:",
      "  node_ip: 127.0.0.1",
      "  use_external_ip: false",
      `  tcp_port: ${tcpPort}`,
      `  port_range_start: ${udpStart}`,
      `  port_range_end: ${udpStart + udpRangeSize - 1}`,
      "webhook:",
      `  api_key: ${key}`,
      "  urls:",
      `    - ${options.webhookUrl}`,
      "logging:",
      "  level: info",
      "",
    ].join("\n"),
  );
  const httpUrl = `http://127.0.0.1:${port}`;
  const server = serverProcess(
    "livekit-server",
    {
      binary,
      args: ["--config", config],
      env: { ...process.env, LIVEKIT_KEYS: `${key}: ${secret}` },
    },
    async () => (await fetch(httpUrl)).ok,
    50,
  );
  await server.start();
  return {
    url: `ws://127.0.0.1:${port}`,
    httpUrl,
    key,
    secret,
    log: server.output,
    kill: () => server.stop("SIGKILL"),
    stop: () => server.stop("SIGTERM"),
    start: server.start,
    async dispose() {
      await server.stop("SIGTERM");
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
