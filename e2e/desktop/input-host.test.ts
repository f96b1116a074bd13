// The host's reach beyond its page: the push-to-talk key watched while another program has the
// focus, attention on the window system's terms, and links handed to the desktop's browser.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { DevToolsPage } from "../lib/devtools";
import {
  chooseTrayMenuItem,
  focusedWindow,
  installTestBrowser,
  isViewable,
  keyDown,
  keyUp,
  mainWindow,
  mouseDown,
  mouseUp,
  sleep,
  startHost,
  startKeyWindow,
  trayIcons,
  waitFor,
  windowProperty,
  type HostProcess,
  type KeyWindow,
  type StartOptions,
  type TestBrowser,
} from "../lib/host";

let host: HostProcess | undefined;
let keys: KeyWindow | undefined;
afterEach(async () => {
  keys?.stop();
  keys = undefined;
  await host?.stop();
  host = undefined;
});

async function start(options: StartOptions = {}): Promise<DevToolsPage> {
  host = await startHost(options);
  await waitFor(() => trayIcons().length === 1, { what: "the tray icon" });
  const page = await host.page();
  await page.evaluate(`window.presses = [];
    quibHost.listen("push-to-talk", (down) => window.presses.push({ down, at: Date.now() }))
      .then(() => true)`);
  return page;
}

// The command's answer: "ok", or its error text.
function invoke(page: DevToolsPage, name: string, args: object = {}): Promise<string> {
  return page.evaluate<string>(
    `quibHost.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)}).then(() => "ok", (e) => e)`,
  );
}

function bind(page: DevToolsPage, binding: string | null): Promise<string> {
  return invoke(page, "bind_push_to_talk", { binding });
}

// The host with `binding` bound, while the test window has the focus.
async function startBound(binding: string): Promise<DevToolsPage> {
  const page = await start();
  keys = await startKeyWindow();
  keys.focus();
  expect(await bind(page, binding)).toBe("ok");
  return page;
}

interface Press {
  down: boolean;
  at: number;
}
function presses(page: DevToolsPage): Promise<Press[]> {
  return page.evaluate<Press[]>("window.presses");
}
async function downs(page: DevToolsPage): Promise<boolean[]> {
  return (await presses(page)).map((p) => p.down);
}
async function pressesBecome(page: DevToolsPage, expected: boolean[]): Promise<void> {
  await waitFor(async () => JSON.stringify(await downs(page)) === JSON.stringify(expected), {
    what: `push-to-talk events ${JSON.stringify(expected)}`,
  }).catch(async (error: Error) => {
    throw new Error(`${error.message}; got ${JSON.stringify(await downs(page))}`);
  });
}
// Nothing more arrives for a while.
async function staysAt(page: DevToolsPage, expected: boolean[]): Promise<void> {
  await sleep(400);
  expect(await downs(page)).toEqual(expected);
}

// X key codes of the keys below (evdev code + 8) in the test screen's keymap.
const keycodeOfV = 55;
const keycodeOfControlLeft = 37;
const keycodeOfControlRight = 105;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

describe("push-to-talk", () => {
  it("hears the bound key while another program has the focus, which still gets it", async () => {
    const page = await start();
    keys = await startKeyWindow();
    keys.focus();
    expect(await page.evaluate<string>("quibHost.pushToTalkReach")).toBe("global");
    expect(await bind(page, "KeyV")).toBe("ok");

    keyDown("v");
    await pressesBecome(page, [true]);
    // Held well past the auto-repeat delay, with the poll seeing it down all along.
    await sleep(1200);
    keyDown("v");
    keyUp("v");
    await pressesBecome(page, [true, false]);
    await staysAt(page, [true, false]);
    expect(focusedWindow()).toBe(keys.id);
    const seen = keys.events().filter((e) => e.keycode === keycodeOfV);
    expect(seen[0]?.kind).toBe("press");
    expect(seen.at(-1)?.kind).toBe("release");

    // Other keys and an unbinding change nothing.
    keyDown("b");
    keyUp("b");
    expect(await bind(page, null)).toBe("ok");
    expect(await bind(page, null)).toBe("ok");
    keyDown("v");
    keyUp("v");
    await staysAt(page, [true, false]);
  });

  it("tells the left Control from the right one", async () => {
    const page = await startBound("ControlLeft");
    // By key code: xdotool would send a modifier key name with the left Control held as well.
    keyDown(String(keycodeOfControlRight));
    keyUp(String(keycodeOfControlRight));
    await staysAt(page, []);
    keyDown(String(keycodeOfControlLeft));
    keyUp(String(keycodeOfControlLeft));
    await pressesBecome(page, [true, false]);
  });

  it("releases first when the binding changes while the key is held", async () => {
    const page = await startBound("KeyV");
    keyDown("v");
    await pressesBecome(page, [true]);
    expect(await bind(page, "KeyB")).toBe("ok");
    expect(await downs(page)).toEqual([true, false]);
    keyUp("v");
    keyDown("b");
    await pressesBecome(page, [true, false, true]);
    keyUp("b");
    await pressesBecome(page, [true, false, true, false]);
  });

  it("refuses Escape and keeps the binding it had", async () => {
    const page = await startBound("KeyV");
    expect(await bind(page, "Escape")).toBe("Escape cannot be used");
    keyDown("Escape");
    keyUp("Escape");
    keyDown("v");
    keyUp("v");
    await pressesBecome(page, [true, false]);
  });

  it("hears an extra mouse button", async () => {
    const page = await startBound("MouseBack");
    mouseDown(9);
    mouseUp(9);
    await staysAt(page, []);
    mouseDown(8);
    await pressesBecome(page, [true]);
    await sleep(300);
    mouseUp(8);
    await pressesBecome(page, [true, false]);
  });

  it("measures the bind round trip and the press-to-event latency", async () => {
    const page = await start();
    keys = await startKeyWindow();
    keys.focus();
    const roundTrips = await page.evaluate<number[]>(`(async () => {
      const times = [];
      for (let i = 0; i < 40; i++) {
        const started = performance.now();
        await quibHost.invoke("bind_push_to_talk", { binding: i % 2 ? "KeyB" : "KeyV" });
        times.push(performance.now() - started);
      }
      return times;
    })()`);
    expect(await bind(page, "KeyV")).toBe("ok");
    const latencies: number[] = [];
    for (let i = 0; i < 20; i++) {
      keyDown("v");
      await pressesBecome(page, [...Array(2 * i).keys()].map((n) => n % 2 === 0).concat(true));
      keyUp("v");
      await pressesBecome(
        page,
        [...Array(2 * i + 2).keys()].map((n) => n % 2 === 0),
      );
      const press = (await presses(page))[2 * i]!;
      const received = keys.events().filter((e) => e.keycode === keycodeOfV && e.kind === "press");
      latencies.push(press.at - received.at(-1)!.at);
    }
    console.log(
      `push-to-talk under Xvfb: bind round trip median ${median(roundTrips).toFixed(2)} ms ` +
        `(max ${Math.max(...roundTrips).toFixed(2)} ms, ${roundTrips.length} binds); ` +
        `press to event, after the focused window got the key: median ${median(latencies)} ms ` +
        `(max ${Math.max(...latencies)} ms, ${latencies.length} presses)`,
    );
    expect(median(roundTrips)).toBeLessThan(100);
    expect(median(latencies)).toBeLessThan(100);
  });
});

describe("attention", () => {
  const urgent = (id: string) => /urgency hint bit is set/i.test(windowProperty(id, "WM_HINTS"));

  it("marks a window that is not the active one as urgent, and clears the mark", async () => {
    const page = await start();
    const window = await waitFor(() => {
      const w = mainWindow();
      return w && isViewable(w.id) && w;
    });
    keys = await startKeyWindow();
    keys.focus();
    expect(urgent(window.id)).toBe(false);
    expect(await invoke(page, "request_attention")).toBe("ok");
    expect(urgent(window.id)).toBe(true);
    expect(await invoke(page, "stop_attention")).toBe("ok");
    expect(urgent(window.id)).toBe(false);
    // It was visible before, so it stays.
    expect(isViewable(window.id)).toBe(true);
  });

  it("brings a window hidden in the tray out without the focus, and back when the ringing ends", async () => {
    keys = await startKeyWindow();
    const page = await start({ args: ["--autostart"] });
    keys.focus();
    const hidden = mainWindow();
    expect(hidden && isViewable(hidden.id)).toBeFalsy();

    expect(await invoke(page, "request_attention")).toBe("ok");
    const window = await waitFor(
      () => {
        const w = mainWindow();
        return w && isViewable(w.id) && w;
      },
      { what: "the window out of the tray" },
    );
    expect(windowProperty(window.id, "_NET_WM_STATE")).toContain("_NET_WM_STATE_HIDDEN");
    expect(urgent(window.id)).toBe(true);
    expect(focusedWindow()).toBe(keys.id);

    expect(await invoke(page, "stop_attention")).toBe("ok");
    await waitFor(() => !isViewable(window.id), { what: "the window back in the tray" });
    expect(urgent(window.id)).toBe(false);

    // Opened by the user while it rings: it stays open afterwards.
    expect(await invoke(page, "request_attention")).toBe("ok");
    await waitFor(() => isViewable(window.id));
    await chooseTrayMenuItem("Show Quib");
    await waitFor(() => focusedWindow() === window.id, { what: "the window to take the focus" });
    expect(await invoke(page, "stop_attention")).toBe("ok");
    await sleep(300);
    expect(isViewable(window.id)).toBe(true);
  });
});

describe("links", () => {
  let browser: TestBrowser;
  beforeAll(() => {
    browser = installTestBrowser();
  });
  afterAll(() => browser.remove());
  afterEach(() => browser.clear());

  const openedAddresses = () => browser.opened();

  it("hands web addresses to the default browser and refuses every other kind", async () => {
    const page = await start();
    for (const url of [
      "mailto:someone@quib.example",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "not an address",
    ]) {
      expect(await invoke(page, "open_link", { url })).toBe(
        "only http and https addresses can be opened",
      );
    }
    expect(await invoke(page, "open_link", { url: "HTTPS://Quib.Example/invite#ABC" })).toBe("ok");
    expect(await invoke(page, "open_link", { url: "http://127.0.0.1:9/a%20b?q=1" })).toBe("ok");
    await waitFor(() => openedAddresses().length === 2, { what: "the browser to be started" });
    await sleep(300);
    expect(openedAddresses().sort()).toEqual(
      ["http://127.0.0.1:9/a%20b?q=1", "https://quib.example/invite#ABC"].sort(),
    );
  });

  it("says so when no browser can be started", async () => {
    const page = await start({ env: { PATH: "/nonexistent", BROWSER: "" } });
    expect(await invoke(page, "open_link", { url: "https://quib.example/" })).toBe(
      "the default browser could not be started",
    );
  });
});
