// A program's processes as /proc shows them: the program and all its descendants, the kind of each
// (Qt WebEngine's processes say theirs in --type=), and what each has used of CPU and memory.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

// The fields of /proc/PID/stat from the state on (field 3): the command name before them is in
// parentheses and may itself hold spaces and parentheses.
function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

// The root and every descendant, parents before children.
export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const parent = Number(statFields(name)[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // gone already
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) ?? []));
  return tree;
}

export const kinds = ["program", "zygote", "renderer", "gpu-process", "utility"];

function commandLine(pid) {
  return readFileSync(`/proc/${pid}/cmdline`, "utf8");
}

// The engine's processes say their kind in --type=; the program itself has none.
export function kindOf(pid) {
  return /--type=([a-z-]+)/.exec(commandLine(pid))?.[1] ?? "program";
}

// The service a utility process runs (audio.mojom.AudioService, ...), or "" for other kinds.
export function serviceOf(pid) {
  return /--utility-sub-type=([\w.]+)/.exec(commandLine(pid))?.[1] ?? "";
}

export const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

// User and system CPU time so far, in clock ticks, and the start time (in ticks after boot), which
// tells a process from a later one with the same pid.
export function cpuOf(pid) {
  const fields = statFields(pid);
  return { ticks: Number(fields[11]) + Number(fields[12]), started: Number(fields[19]) };
}

// Resident and proportional set sizes, in KiB.
function memoryOf(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  return {
    rss: Number(/^Rss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0),
    pss: Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0),
  };
}

// RSS and PSS of the root and all its descendants, in MiB, with the PSS of each kind of process.
export function treeMemory(root) {
  let rss = 0;
  let pss = 0;
  const byKind = Object.fromEntries(kinds.map((kind) => [kind, 0]));
  for (const pid of processTree(root)) {
    try {
      const memory = memoryOf(pid);
      rss += memory.rss;
      pss += memory.pss;
      const kind = kindOf(pid);
      byKind[kind] = (byKind[kind] ?? 0) + memory.pss / 1024;
    } catch {
      // gone already
    }
  }
  return { rss: rss / 1024, pss: pss / 1024, byKind };
}
