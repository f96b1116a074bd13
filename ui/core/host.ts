// The bridge to the desktop host. Inside the host, its injected script sets `window.quibHost`
// before any page script runs; in a plain browser it is absent and callers use their browser
// behaviour.

export type HostPlatform = "linux" | "windows";

export interface HostBuildSettings {
  serviceOrigin: string;
  mediaOrigin: string;
  version: string;
}

// "global": the host sees the push-to-talk key whatever program has the focus; "window": only
// while its own window has it (a Wayland session), so the page listens itself.
export type PushToTalkReach = "global" | "window";

export interface HostInfo extends HostBuildSettings {
  platform: HostPlatform;
  pushToTalkReach: PushToTalkReach;
}

export type Unsubscribe = () => Promise<void>;

// What the host's script offers to the page.
export interface HostBridge extends HostInfo {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(name: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
}

function bridge(): HostBridge | null {
  return (globalThis as { quibHost?: HostBridge }).quibHost ?? null;
}

export function isInHost(): boolean {
  return bridge() !== null;
}

// The host's platform and build settings, or null in a plain browser.
export function hostInfo(): HostInfo | null {
  const host = bridge();
  if (!host) return null;
  const { platform, serviceOrigin, mediaOrigin, version, pushToTalkReach } = host;
  return { platform, serviceOrigin, mediaOrigin, version, pushToTalkReach };
}

// The build settings of the host; only to be read when isInHost().
export function hostBuildSettings(): HostBuildSettings {
  const info = hostInfo();
  if (!info) throw new Error("the build settings exist only inside the desktop app");
  return info;
}

const notInHost = "Quib is not running in the desktop app";

function asErrorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

// Sends a host command; resolves with its result or rejects with its error text.
export async function invokeHost<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const host = bridge();
  if (!host) throw notInHost;
  try {
    return (await host.invoke(name, args)) as T;
  } catch (error) {
    throw asErrorText(error);
  }
}

// Subscribes to a host event; resolves with the unsubscribe function once the subscription is in
// place. Unsubscribing is a call to the bridge too and may reject.
export async function listenHost<T = unknown>(
  name: string,
  handler: (payload: T) => void,
): Promise<Unsubscribe> {
  const host = bridge();
  if (!host) throw notInHost;
  try {
    const unsubscribe = await host.listen(name, (payload) => handler(payload as T));
    return async () => {
      try {
        await unsubscribe();
      } catch (error) {
        throw asErrorText(error);
      }
    };
  } catch (error) {
    throw asErrorText(error);
  }
}

// Asks the host to flash the taskbar button (for a ringing call); gives back the end of the
// request. The label says why, for the code that asks; the host is not told it. Outside the host
// there is no taskbar to flash.
export function requestAttention(_label: string): () => void {
  if (!isInHost()) return () => {};
  const failed = (error: unknown) => console.error("the app did not ask for attention", error);
  invokeHost("request_attention").catch(failed);
  return () => {
    invokeHost("stop_attention").catch(failed);
  };
}

type BeforeQuitAction = () => unknown;

export interface QuitHandshake {
  // Adds an action that must run before the program quits from the tray; gives back its removal.
  onBeforeQuit(action: BeforeQuitAction): () => void;
  // Starts every action at once and waits until each has finished or failed.
  runBeforeQuitActions(): Promise<void>;
  // The page's half of quitting from the tray: on "quit-requested", run the before-quit actions,
  // then ask the host to quit. The host exits on its own 3 seconds after the request at the latest.
  installQuitHandshake(): void;
}

export function createQuitHandshake(): QuitHandshake {
  const beforeQuitActions = new Set<BeforeQuitAction>();
  let installed = false;

  const runBeforeQuitActions = async () => {
    const running = [...beforeQuitActions].map(async (action) => action());
    await Promise.allSettled(running);
  };

  return {
    onBeforeQuit(action) {
      const entry: BeforeQuitAction = () => action();
      beforeQuitActions.add(entry);
      return () => {
        beforeQuitActions.delete(entry);
      };
    },

    runBeforeQuitActions,

    installQuitHandshake() {
      if (installed || !isInHost()) return;
      installed = true;
      listenHost("quit-requested", () => {
        void runBeforeQuitActions()
          .then(() => invokeHost("quit"))
          .catch((error: unknown) => console.error("the app did not quit", error));
      }).catch((error: unknown) =>
        console.error("quitting from the tray will not leave the call first", error),
      );
    },
  };
}

// The program's one handshake.
export const { onBeforeQuit, runBeforeQuitActions, installQuitHandshake } = createQuitHandshake();
