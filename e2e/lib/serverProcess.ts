// A server program that tests start, wait for until it answers, and stop: politely, or killed.
// It may be started again after a stop, and keeps all it wrote across starts.
import { spawn, type ChildProcess, type SpawnOptions } from "node:child_process";

export interface ServerProcess {
  start(): Promise<void>;
  stop(signal?: NodeJS.Signals): Promise<void>;
  pid(): number | undefined;
  output(): string;
}

export function serverProcess(
  name: string,
  launch: { binary: string; args: string[]; env: SpawnOptions["env"] },
  answers: () => Promise<boolean>,
  pollMs: number,
): ServerProcess {
  let child: ChildProcess | null = null;
  let output = "";

  async function start(): Promise<void> {
    if (child) return;
    const started = spawn(launch.binary, launch.args, {
      env: launch.env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    child = started;
    started.stdout?.on("data", (chunk: Buffer) => (output += chunk.toString()));
    started.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
    let exited = false;
    started.once("exit", () => {
      exited = true;
      if (child === started) child = null;
    });
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
      if (exited) throw new Error(`${name} exited at start:\n${output}`);
      try {
        if (await answers()) return;
      } catch {
        // not listening yet
      }
      await new Promise((resolve) => setTimeout(resolve, pollMs));
    }
    started.kill("SIGKILL");
    throw new Error(`${name} did not answer within 20 s:\n${output}`);
  }

  async function stop(signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
    const running = child;
    if (!running) return;
    const exited = new Promise<void>((resolve) => running.once("exit", () => resolve()));
    running.kill(signal);
    const timer = setTimeout(() => running.kill("SIGKILL"), 5_000);
    await exited;
    clearTimeout(timer);
    child = null;
  }

  return { start, stop, pid: () => child?.pid, output: () => output };
}
