import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as hostModule from "./host";
import type { HostBridge } from "./host";
import { fakeBridge } from "../test/fakeHost";

// The bridge is looked up on every call; the quit handshake is a fresh instance per test.
async function loadHost(bridge: HostBridge | undefined) {
  (globalThis as { quibHost?: HostBridge }).quibHost = bridge;
  return { ...hostModule, ...hostModule.createQuitHandshake() };
}

afterEach(() => {
  delete (globalThis as { quibHost?: HostBridge }).quibHost;
  vi.restoreAllMocks();
});

describe("outside the host", () => {
  it("reports no host and refuses commands and events", async () => {
    const host = await loadHost(undefined);
    expect(host.isInHost()).toBe(false);
    expect(host.hostInfo()).toBeNull();
    expect(() => host.hostBuildSettings()).toThrow();
    await expect(host.invokeHost("quit")).rejects.toBe("Quib is not running in the desktop app");
    await expect(host.listenHost("quit-requested", () => {})).rejects.toBe(
      "Quib is not running in the desktop app",
    );
  });
});

describe("inside the host", () => {
  it("reads the platform and build settings from the bridge", async () => {
    const host = await loadHost(fakeBridge().bridge);
    expect(host.isInHost()).toBe(true);
    expect(host.hostInfo()).toEqual({
      platform: "linux",
      serviceOrigin: "https://api.quib.example",
      mediaOrigin: "wss://media.quib.example",
      version: "0.3.0",
      pushToTalkReach: "global",
    });
    expect(host.hostBuildSettings().serviceOrigin).toBe("https://api.quib.example");
  });

  it("resolves with a command's result and rejects with its error text", async () => {
    const fake = fakeBridge({
      read_session_token: async () => "s3cret",
      write_session_token: async () => {
        throw "the keyring is locked";
      },
      check_for_update: async () => {
        throw new Error("the manifest is not signed");
      },
    });
    const host = await loadHost(fake.bridge);
    await expect(host.invokeHost("read_session_token")).resolves.toBe("s3cret");
    await expect(host.invokeHost("write_session_token", { token: null })).rejects.toBe(
      "the keyring is locked",
    );
    await expect(host.invokeHost("check_for_update")).rejects.toBe("the manifest is not signed");
    await expect(host.invokeHost("get_theme")).rejects.toBe(
      '"get_theme" is not a command of this host',
    );
    expect(fake.calls).toEqual([
      { name: "read_session_token", args: {} },
      { name: "write_session_token", args: { token: null } },
      { name: "check_for_update", args: {} },
      { name: "get_theme", args: {} },
    ]);
  });

  it("delivers events to every listener of the name until each unsubscribes", async () => {
    const fake = fakeBridge();
    const host = await loadHost(fake.bridge);
    const first: unknown[] = [];
    const second: unknown[] = [];
    const unsubscribeFirst = await host.listenHost("push-to-talk", (down) => first.push(down));
    await host.listenHost("push-to-talk", (down) => second.push(down));
    await host.listenHost("quit-requested", () => first.push("quit"));
    fake.emit("push-to-talk", true);
    await unsubscribeFirst();
    fake.emit("push-to-talk", false);
    expect(first).toEqual([true]);
    expect(second).toEqual([true, false]);
  });

  it("passes on a failed subscription or unsubscription as text", async () => {
    const fake = fakeBridge();
    fake.bridge.listen = async () => async () => {
      throw new Error("the page is closing");
    };
    const host = await loadHost(fake.bridge);
    const unsubscribe = await host.listenHost("push-to-talk", () => {});
    await expect(unsubscribe()).rejects.toBe("the page is closing");
    fake.bridge.listen = () => Promise.reject("the host bridge has no transport in this page");
    await expect(host.listenHost("push-to-talk", () => {})).rejects.toBe(
      "the host bridge has no transport in this page",
    );
  });
});

describe("attention", () => {
  it("asks the host to flash and to stop, logs a refusal, and does nothing outside the host", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = fakeBridge({
      request_attention: async () => null,
      stop_attention: () => Promise.reject("the window is gone"),
    });
    const host = await loadHost(fake.bridge);
    const stop = host.requestAttention("Ana is calling");
    stop();
    await vi.waitFor(() => expect(error).toHaveBeenCalledTimes(1));
    expect(fake.calls).toEqual([
      { name: "request_attention", args: {} },
      { name: "stop_attention", args: {} },
    ]);
    expect(error).toHaveBeenCalledWith("the app did not ask for attention", "the window is gone");

    const outside = await loadHost(undefined);
    outside.requestAttention("Ana is calling")();
    expect(fake.calls).toHaveLength(2);
  });
});

describe("the quit handshake", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
  });

  it("starts every before-quit action at once, waits for all, ignores failures, then quits", async () => {
    const fake = fakeBridge({ quit: async () => null });
    const host = await loadHost(fake.bridge);
    const log: string[] = [];
    const finishes: Array<() => void> = [];
    const slow = (name: string) => () =>
      new Promise<void>((resolve) => {
        log.push(`start ${name}`);
        finishes.push(() => {
          log.push(`end ${name}`);
          resolve();
        });
      });
    host.onBeforeQuit(slow("leave call"));
    host.onBeforeQuit(() => {
      log.push("start throws");
      throw new Error("no call");
    });
    host.onBeforeQuit(async () => {
      log.push("start rejects");
      throw new Error("the service is gone");
    });
    const removed = host.onBeforeQuit(() => log.push("removed ran"));
    host.onBeforeQuit(slow("save"));
    removed();

    host.installQuitHandshake();
    host.installQuitHandshake();
    await vi.waitFor(() => expect(fake.listeners.get("quit-requested")?.size).toBe(1));
    fake.emit("quit-requested", null);
    await vi.waitFor(() => expect(finishes).toHaveLength(2));
    expect(log).toEqual(["start leave call", "start throws", "start rejects", "start save"]);
    expect(fake.calls.map((call) => call.name)).toEqual([]);

    finishes[1]!();
    await Promise.resolve();
    expect(fake.calls).toEqual([]);
    finishes[0]!();
    await vi.waitFor(() => expect(fake.calls).toEqual([{ name: "quit", args: {} }]));
  });

  it("logs a failed subscription; the host's own timer still ends the program", async () => {
    const fake = fakeBridge();
    fake.bridge.listen = () => Promise.reject("the host bridge has no transport in this page");
    const host = await loadHost(fake.bridge);
    host.installQuitHandshake();
    await vi.waitFor(() =>
      expect(console.error).toHaveBeenCalledWith(
        "quitting from the tray will not leave the call first",
        "the host bridge has no transport in this page",
      ),
    );
  });

  it("is not installed in a plain browser", async () => {
    const host = await loadHost(undefined);
    host.installQuitHandshake();
    expect(console.error).not.toHaveBeenCalled();
  });
});
