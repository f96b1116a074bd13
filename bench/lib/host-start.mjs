// Measures a Qt WebEngine program from exec to the load event of its page (read over the DevTools
// protocol as performance.timing.loadEventEnd, a wall-clock time like the exec time) and the summed
// RSS and PSS of its process tree once the page has loaded, with the PSS of each kind of process
// (the program itself, the engine's zygotes, its renderer), which shows where a setting saves.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import { kinds, treeMemory } from "./processes.mjs";

const top = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const runs = Number(process.env.QUIB_BENCH_RUNS ?? 5);
const host = process.env.QUIB_HOST ?? join(top, "build", "host", "quib");
const bare = process.env.QUIB_BARE_WEBVIEW ?? join(top, "build", "host", "quib_bare_webview");
const uiBuild = process.env.QUIB_UI_BUILD ?? join(top, "build", "ui");
// Settings tried on the host alone, to weigh one beside the bare window: NAME=VALUE, one per line,
// for example QTWEBENGINE_CHROMIUM_FLAGS=--enable-low-end-device-mode, or QT_XCB_GL_INTEGRATION=
// xcb_glx for the OpenGL drawing that a system without a GPU would otherwise get.
const hostSettings = Object.fromEntries(
  (process.env.QUIB_BENCH_HOST_ENV ?? "")
    .split("\n")
    .filter((line) => line.includes("="))
    .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function pageSocket(port, deadline) {
  for (;;) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const target = targets.find((t) => t.type === "page" && t.url.startsWith("quib://app/"));
      if (target) {
        const socket = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
        await new Promise((resolve, reject) => {
          socket.once("open", resolve);
          socket.once("error", reject);
        });
        return socket;
      }
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error("the page did not appear");
    await sleep(20);
  }
}

function evaluate(socket, expression) {
  return new Promise((resolve, reject) => {
    const id = Math.floor(Math.random() * 1e9);
    const onMessage = (data) => {
      const message = JSON.parse(String(data));
      if (message.id !== id) return;
      socket.off("message", onMessage);
      if (message.error) reject(new Error(message.error.message));
      else resolve(message.result.result.value);
    };
    socket.on("message", onMessage);
    socket.send(
      JSON.stringify({
        id,
        method: "Runtime.evaluate",
        params: { expression, returnByValue: true },
      }),
    );
  });
}

async function measure(program, args, settings = {}) {
  const port = await freePort();
  const env = { ...process.env, ...settings, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  const execAt = Date.now();
  const child = spawn(program, args, { env, stdio: "ignore" });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  try {
    const socket = await pageSocket(port, execAt + 30_000);
    let loadedAt = 0;
    while (!(loadedAt = await evaluate(socket, "performance.timing.loadEventEnd"))) await sleep(10);
    // Let the engine settle what it does at load before reading the memory.
    await sleep(1000);
    const memory = treeMemory(child.pid);
    socket.close();
    return { load: loadedAt - execAt, ...memory };
  } finally {
    child.kill("SIGTERM");
    await Promise.race([exited, sleep(5000).then(() => child.kill("SIGKILL"))]);
    await exited;
  }
}

// The test desktop starts its tray at the same time as this script; the host needs it.
async function trayReady() {
  const deadline = Date.now() + 10_000;
  while (
    !/\("panel" "trayer"\)/.test(execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }))
  ) {
    if (Date.now() > deadline) throw new Error("the desktop has no tray");
    await sleep(50);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const summary = (results) => ({
  load: median(results.map((r) => r.load)),
  rss: median(results.map((r) => r.rss)),
  pss: median(results.map((r) => r.pss)),
  byKind: Object.fromEntries(
    kinds.map((kind) => [kind, median(results.map((r) => r.byKind[kind] ?? 0))]),
  ),
});

await trayReady();

// The two programs take turns, so that a change in the machine's load falls on both alike.
const quibRuns = [];
const bareRuns = [];
for (let i = 0; i < runs; i++) {
  quibRuns.push(await measure(host, [], hostSettings));
  bareRuns.push(await measure(bare, [uiBuild]));
}
const quib = summary(quibRuns);
const yardstick = summary(bareRuns);
const row = (label, unit, a, b, digits) =>
  console.log(
    `host-start: ${label.padEnd(22)} quib ${a.toFixed(digits)} ${unit} · bare Qt WebEngine ${b.toFixed(digits)} ${unit} · ratio ${(a / b).toFixed(2)}`,
  );
console.log(`host-start: median of ${runs} runs each`);
for (const [name, value] of Object.entries(hostSettings)) {
  console.log(`host-start: the host with ${name}=${value}`);
}
row("exec → load event", "ms", quib.load, yardstick.load, 0);
row("RSS after load", "MiB", quib.rss, yardstick.rss, 1);
row("PSS after load", "MiB", quib.pss, yardstick.pss, 1);
for (const kind of kinds) {
  if (quib.byKind[kind] || yardstick.byKind[kind]) {
    row(`  PSS of ${kind}`, "MiB", quib.byKind[kind], yardstick.byKind[kind], 1);
  }
}
