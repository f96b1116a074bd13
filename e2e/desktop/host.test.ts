import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { artifactPath } from "../lib/chromium";
import {
  chooseTrayMenuItem,
  click,
  focusedWindow,
  isViewable,
  mainWindow,
  requestClose,
  runHostToEnd,
  screenshot,
  sleep,
  startHost,
  trayIcons,
  waitFor,
  windowIcons,
  windowProperty,
  windowSize,
  type HostProcess,
  type XWindow,
} from "../lib/host";
import { reportBeforeQuit as beforeQuit, usePeer } from "../lib/peer";

const peer = usePeer();
const { received } = peer;

let host: HostProcess | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
});

async function start(args: string[] = [], env: Record<string, string> = {}): Promise<HostProcess> {
  host = await startHost({
    args,
    env: {
      QUIB_TEST_SERVICE_ORIGIN: peer.origin,
      QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream",
      ...env,
    },
  });
  await waitFor(() => trayIcons().length === 1, { what: "the tray icon" });
  return host;
}

async function shownWindow(): Promise<XWindow> {
  return waitFor(
    () => {
      const window = mainWindow();
      return window && isViewable(window.id) && window;
    },
    { what: "the main window to be shown" },
  );
}

describe("start-up and the tray", () => {
  it("starts hidden with --autostart; Show Quib or a left click brings the window up focused", async () => {
    const running = await start(["--autostart"]);
    await running.page();
    const hidden = mainWindow();
    expect(hidden === undefined || !isViewable(hidden.id)).toBe(true);

    await chooseTrayMenuItem("Show Quib");
    const window = await shownWindow();
    await waitFor(() => focusedWindow() === window.id, { what: "the window to take the focus" });

    requestClose(window.id);
    await waitFor(() => !isViewable(window.id), { what: "the window to hide" });
    click(trayIcons()[0]!, 1);
    await waitFor(() => isViewable(window.id) && focusedWindow() === window.id, {
      what: "a left click to show the window",
    });
    expect(trayIcons()).toHaveLength(1);
    expect(running.output()).not.toMatch(/the window was not/);
  });

  it("opens a plain start's window at 800 × 600 with a minimum of 360 × 480", async () => {
    await start();
    const window = await shownWindow();
    expect(window.name).toBe("Quib");
    expect(windowSize(window.id)).toEqual({ width: 800, height: 600 });
    expect(windowProperty(window.id, "WM_NORMAL_HINTS")).toMatch(
      /program specified minimum size: 360 by 480/,
    );
    expect(windowProperty(window.id, "WM_NORMAL_HINTS")).not.toMatch(/maximum size/);
  });

  it("gives the window the app mark at the sizes task switchers pick from", async () => {
    await start();
    const window = await shownWindow();
    const icons = windowIcons(window.id);
    expect(icons.map((icon) => `${icon.width}x${icon.height}`)).toEqual([
      "16x16",
      "24x24",
      "32x32",
      "48x48",
      "64x64",
      "128x128",
      "256x256",
    ]);
    // Each is the mark itself: a rounded, see-through corner, the dark tile (#20262f) above
    // the symbol, and the amber (#ffb02e) strokes of the symbol.
    const channels = (argb: number) => ({
      a: argb >>> 24,
      r: (argb >>> 16) & 0xff,
      g: (argb >>> 8) & 0xff,
      b: argb & 0xff,
    });
    for (const icon of icons) {
      const at = (x: number, y: number) => channels(icon.pixels[y * icon.width + x]!);
      const size = `${icon.width}x${icon.height}`;
      expect(icon.pixels, size).toHaveLength(icon.width * icon.height);
      expect(at(0, 0).a, size).toBeLessThan(0x40);
      const tile = at(icon.width / 2, Math.floor(icon.height / 10));
      expect(tile.a, size).toBe(0xff);
      expect(
        Math.max(Math.abs(tile.r - 0x20), Math.abs(tile.g - 0x26), Math.abs(tile.b - 0x2f)),
        size,
      ).toBeLessThanOrEqual(4);
      const amber = icon.pixels
        .map(channels)
        .filter((p) => p.a === 0xff && p.r > 0xe0 && p.g > 0x90 && p.g < 0xc8 && p.b < 0x60);
      expect(amber.length, size).toBeGreaterThan(0);
    }
  });

  it("hands a second start, with or without arguments, to the running window and ends", async () => {
    const running = await start();
    const window = await shownWindow();
    for (const args of [[], ["--autostart", "quib://invite#code", "--some-flag"]]) {
      requestClose(window.id);
      await waitFor(() => !isViewable(window.id), { what: "the window to hide" });
      const second = await runHostToEnd(args);
      expect(second.code).toBe(0);
      await waitFor(() => isViewable(window.id) && focusedWindow() === window.id, {
        what: "the first window to come forward",
      });
      expect(trayIcons()).toHaveLength(1);
    }
    expect(running.process.exitCode).toBeNull();
  });
});

describe("the window and its page", () => {
  it("hides on close while the page goes on running", async () => {
    const running = await start();
    const window = await shownWindow();
    const page = await running.page();
    await page.evaluate(`window.ticks = 0; setInterval(() => window.ticks++, 100); true`);

    requestClose(window.id);
    await waitFor(() => !isViewable(window.id), { what: "the window to hide" });
    // A hidden page's timers run at a slower pace, but they run.
    const before = await page.evaluate<number>("window.ticks");
    const after = await waitFor(
      async () => {
        const ticks = await page.evaluate<number>("window.ticks");
        return ticks >= before + 2 && ticks;
      },
      { what: "the hidden page's timer to tick" },
    );
    expect(running.process.exitCode).toBeNull();
    expect(trayIcons()).toHaveLength(1);

    // Shown again, it is the same document, still counting.
    await chooseTrayMenuItem("Show Quib");
    await shownWindow();
    expect(await page.evaluate<number>("window.ticks")).toBeGreaterThanOrEqual(after);
  });

  it("answers a client route with the app page, its policy first in the head", async () => {
    const running = await start();
    const page = await running.page();
    await page.evaluate(`location.href = "quib://app/channels/x/text/y"; true`);
    await waitFor(
      () =>
        page.evaluate<boolean>(
          `location.pathname === "/channels/x/text/y" && document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0`,
        ),
      { what: "the client route to load" },
    );
    const document = await page.evaluate<{
      title: string;
      lang: string;
      first: string;
      policy: string;
    }>(`({
      title: document.title,
      lang: document.documentElement.lang,
      first: document.head.firstElementChild.getAttribute("http-equiv"),
      policy: document.head.firstElementChild.getAttribute("content"),
    })`);
    expect(document.title).toBe("Quib");
    expect(document.lang).toBe("en");
    expect(document.first).toBe("Content-Security-Policy");
    expect(document.policy).toContain(
      `connect-src 'self' ${peer.origin.replace("http:", "https:")}`,
    );
    expect(document.policy).toMatch(
      /script-src 'self' 'wasm-unsafe-eval' 'sha256-[A-Za-z0-9+/]+=*'/,
    );

    // The window never leaves the app's own pages, which alone carry the bridge.
    await page.evaluate(`location.href = "${peer.origin}/elsewhere"; true`);
    await sleep(500);
    expect(await page.evaluate<string>("location.href")).toBe("quib://app/channels/x/text/y");
    expect(received).not.toContain("/elsewhere");
  });

  it("carries the bridge: presence and settings before page scripts, commands and refusals", async () => {
    const running = await start();
    const page = await running.page();
    const info = await page.evaluate<Record<string, string>>(
      `({ platform: quibHost.platform, serviceOrigin: quibHost.serviceOrigin, version: quibHost.version })`,
    );
    expect(info).toEqual({ platform: "linux", serviceOrigin: peer.origin, version: "0.3.0" });
    const refusal = await page.evaluate<string>(
      `quibHost.invoke("open_settings", {}).then(() => "answered", (e) => e)`,
    );
    expect(refusal).toBe('"open_settings" is not a command of this host');
    const badArguments = await page.evaluate<string>(
      `quibHost.invoke("quit", 5).then(() => "answered", (e) => e)`,
    );
    expect(badArguments).toBe("the arguments of quit must be a JSON object");
  });

  it("lets the page capture the microphone and play sound unasked, and refuses other permissions", async () => {
    const running = await start();
    const page = await running.page();
    const outcome = await page.evaluate<Record<string, string>>(`(async () => {
      const attempt = (promise) => promise.then(() => "granted", (error) => error.name);
      // Without the autoplay switch an audio context stays suspended until a user gesture.
      const audio = new AudioContext();
      await Promise.race([audio.resume(), new Promise((resolve) => setTimeout(resolve, 1000))]);
      return {
        microphone: await attempt(navigator.mediaDevices.getUserMedia({ audio: true })),
        camera: await attempt(navigator.mediaDevices.getUserMedia({ video: true })),
        notifications: await Notification.requestPermission(),
        audio: audio.state,
      };
    })()`);
    expect(outcome).toEqual({
      microphone: "granted",
      camera: "NotAllowedError",
      notifications: "denied",
      audio: "running",
    });
  });
});

describe("the page's data", () => {
  it("keeps local storage in the per-user webview folder across a quit and a new start", async () => {
    const first = await start();
    const page = await first.page();
    await page.evaluate(`localStorage.setItem("quib.test", "kept"); true`);
    await chooseTrayMenuItem("Quit Quib");
    expect(await first.exited).toEqual({ code: 0, signal: null });
    expect(existsSync(join(process.env.XDG_DATA_HOME!, "app.quib.desktop", "webview"))).toBe(true);

    const second = await start();
    const again = await second.page();
    expect(await again.evaluate<string | null>(`localStorage.getItem("quib.test")`)).toBe("kept");
    await again.evaluate(`localStorage.removeItem("quib.test"); true`);
  });
});

describe("quitting from the tray", () => {
  const reportBeforeQuit = (path: string) => beforeQuit(peer, path);

  it("runs the page's before-quit work, then exits 0 well before the 3-second limit", async () => {
    const running = await start();
    const window = await shownWindow();
    const page = await running.page();
    await waitFor(
      () => page.evaluate<boolean>(`document.getElementById("root").childElementCount > 0`),
      {
        what: "the UI to render",
      },
    );
    await page.evaluate(
      `new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`,
    );
    screenshot(window.id, artifactPath("host-window.png"));
    await page.evaluate(reportBeforeQuit("/before-quit"));

    await chooseTrayMenuItem("Quit Quib");
    const exit = await running.exited;
    expect(exit).toEqual({ code: 0, signal: null });
    expect(received).toContain("/before-quit");
    // The page heard the request; the program ended through the page's quit, not the timer.
    expect(running.output()).not.toContain("did not finish its before-quit work");
    expect(trayIcons()).toHaveLength(0);
    expect(running.output()).not.toMatch(/the page was not asked to quit/);
  });

  it("exits 0 at once when the page cannot be told", async () => {
    const running = await start();
    const page = await running.page();
    await page.send("Inspector.enable");
    const crashed = page.nextEvent("Inspector.targetCrashed");
    void page.send("Page.crash").catch(() => {});
    await crashed;

    const chosen = Date.now();
    await chooseTrayMenuItem("Quit Quib");
    expect(await running.exited).toEqual({ code: 0, signal: null });
    expect(Date.now() - chosen).toBeLessThan(3000);
    expect(running.output()).toContain(
      "the page was not asked to quit: no page is connected to the host\n",
    );
  });

  // The quit starts after the menu's last key went out, and the program is gone within 3 s of it;
  // the slack is for the test to see the exit on a busy machine.
  const quitLimit = 3000 + 1000;

  it("exits 0 after about 3 seconds when the page never finishes", async () => {
    const running = await start();
    const page = await running.page();
    await page.evaluate(reportBeforeQuit("/before-quit?hang"));

    const choosing = Date.now();
    await chooseTrayMenuItem("Quit Quib");
    const chosen = Date.now();
    const exit = await running.exited;
    const exitedAt = Date.now();
    expect(exit).toEqual({ code: 0, signal: null });
    expect(received).toContain("/before-quit?hang");
    // The page had its time for the before-quit work first.
    expect(exitedAt - choosing).toBeGreaterThanOrEqual(2500);
    expect(exitedAt - chosen).toBeLessThan(quitLimit);
    expect(running.output()).toContain("the page did not finish its before-quit work in time\n");
    expect(trayIcons()).toHaveLength(0);
  });

  it("exits 0 within 3 seconds even when the window thread is stuck", async () => {
    const running = await start([], { QUIB_TEST_STALL_ON_QUIT: "1" });
    await running.page();

    await chooseTrayMenuItem("Quit Quib");
    const chosen = Date.now();
    expect(await running.exited).toEqual({ code: 0, signal: null });
    expect(Date.now() - chosen).toBeLessThan(quitLimit);
  });
});
