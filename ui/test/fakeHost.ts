import type { HostBridge } from "../core/host";

// A stand-in for the host's injected script: commands answer from a table, events are emitted by
// the test to every listener of the name.
export function fakeBridge(
  answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {},
) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  const bridge: HostBridge = {
    platform: "linux",
    pushToTalkReach: "global",
    serviceOrigin: "https://api.quib.example",
    mediaOrigin: "wss://media.quib.example",
    version: "0.3.0",
    invoke: (name, args) => {
      calls.push({ name, args });
      const answer = answers[name];
      return answer ? answer(args) : Promise.reject(`"${name}" is not a command of this host`);
    },
    listen: async (name, handler) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload: unknown) => handler(payload);
      listeners.get(name)!.add(entry);
      return async () => {
        listeners.get(name)!.delete(entry);
      };
    },
  };
  const emit = (name: string, payload: unknown) => {
    for (const handler of listeners.get(name) ?? []) handler(payload);
  };
  return { bridge, calls, emit, listeners };
}

// Puts `bridge` where the page finds the host's script; undefined takes it away.
export function installHost(bridge: HostBridge | undefined): void {
  (globalThis as { quibHost?: HostBridge }).quibHost = bridge;
}
