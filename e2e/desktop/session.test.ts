import { spawn, type ChildProcess } from "node:child_process";
import { appendFileSync, copyFileSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import {
  hostEnvironment,
  hostPath,
  onScreen,
  requestClose,
  sleep,
  startHost,
  trayIcons,
  waitFor,
  x,
  type HostProcess,
} from "../lib/host";
import { reportBeforeQuit, usePeer } from "../lib/peer";

// The host in the desktop session around it: the log-in start through a real autostart runner,
// desktops without a tray, and the signals of a log-out, `kill` and Ctrl+C.

const peer = usePeer();
const running: HostProcess[] = [];
const cleanups: (() => void)[] = [];
afterEach(async () => {
  for (const host of running.splice(0)) await host.stop();
  for (const cleanup of cleanups.splice(0).reverse()) cleanup();
});

async function start(
  args: string[] = [],
  env: Record<string, string> = {},
  program?: string,
  keepWindowPlace = false,
) {
  const host = await startHost({
    args,
    env: { QUIB_TEST_SERVICE_ORIGIN: peer.origin, ...env },
    ...(program ? { program } : {}),
    keepWindowPlace,
  });
  running.push(host);
  return host;
}

describe("quitting on the system's request", () => {
  it.each(["SIGTERM", "SIGINT", "SIGHUP"] as const)(
    "on %s tells the page, lets it finish and exits 0",
    async (signal) => {
      const host = await start();
      await waitFor(() => trayIcons().length === 1, { what: "the tray icon" });
      const page = await host.page();
      await page.evaluate(reportBeforeQuit(peer, `/before-quit?${signal}`));

      host.process.kill(signal);
      expect(await host.exited).toEqual({ code: 0, signal: null });
      expect(peer.received).toContain(`/before-quit?${signal}`);
      // Through the page's own quit, not the 3-second limit.
      expect(host.output()).not.toContain("did not finish its before-quit work");
      expect(trayIcons()).toHaveLength(0);
    },
  );
});

describe("start at log-in", () => {
  const entryFile = () => join(process.env.XDG_CONFIG_HOME!, "autostart", "app.quib.desktop");

  // The program's command line, read from /proc, of the process that runs `program`.
  function commandLines(program: string): { pid: number; argv: string[] }[] {
    return x("ps", ["-e", "-o", "pid="])
      .split("\n")
      .map(Number)
      .filter((pid) => pid > 0)
      .flatMap((pid) => {
        try {
          const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1);
          return argv[0] === program ? [{ pid, argv }] : [];
        } catch {
          return [];
        }
      });
  }

  it("turns on through the page for a path with spaces, and a real autostart runner starts it hidden in the tray", async () => {
    // The program at a path that needs quoting.
    const folder = join(process.env.XDG_DATA_HOME!, "Quib Beta (test)");
    mkdirSync(folder, { recursive: true });
    const program = join(folder, "quib");
    copyFileSync(hostPath(), program);
    cleanups.push(() => rmSync(folder, { recursive: true, force: true }));
    cleanups.push(() => rmSync(entryFile(), { force: true }));

    const first = await start([], {}, program);
    const page = await first.page();
    const invoke = (name: string, args: object = {}) =>
      page.evaluate(`quibHost.invoke("${name}", ${JSON.stringify(args)})`);
    expect(await invoke("starts_with_windows")).toBe(false);
    expect(await invoke("set_start_with_windows", { on: true })).toBeNull();
    expect(await invoke("starts_with_windows")).toBe(true);
    expect(readFileSync(entryFile(), "utf8")).toBe(
      `[Desktop Entry]\nType=Application\nName=Quib\nExec="${program}" --autostart\n`,
    );
    // The desktop's switch turns it off; turning on again clears it.
    appendFileSync(entryFile(), "X-GNOME-Autostart-enabled=false\n");
    expect(await invoke("starts_with_windows")).toBe(false);
    expect(await invoke("set_start_with_windows", { on: true })).toBeNull();
    expect(await invoke("starts_with_windows")).toBe(true);
    expect(await first.stop()).toEqual({ code: 0, signal: null });
    running.splice(0);

    // Debian's autostart runner, on this desktop's autostart folder only.
    const runner = spawn(
      "dex",
      ["--autostart", "--search-paths", join(process.env.XDG_CONFIG_HOME!, "autostart")],
      { env: hostEnvironment({}), stdio: "ignore" },
    );
    await new Promise((resolve) => runner.once("exit", resolve));
    const [started] = await waitFor(
      () => {
        const found = commandLines(program);
        return found.length > 0 && found;
      },
      { what: "the program started by the autostart runner" },
    );
    cleanups.push(() => {
      try {
        process.kill(started!.pid, "SIGKILL");
      } catch {
        // ended already
      }
    });
    expect(started!.argv).toEqual([program, "--autostart"]);
    await waitFor(() => trayIcons().length === 1, { what: "the tray icon" });
    await sleep(1000);
    expect(quibWindows().filter((window) => window.viewable)).toEqual([]);

    // SIGTERM ends it in order, as a log-out does.
    process.kill(started!.pid, "SIGTERM");
    await waitFor(() => commandLines(program).length === 0, {
      what: "the autostarted host to end",
    });
    expect(trayIcons()).toHaveLength(0);
  });
});

// Quib's framed windows on the screen the X tools look at, by the window manager's client list
// when there is one, else the top-level windows.
function quibWindows(): { id: string; viewable: boolean }[] {
  const tree = x("xwininfo", ["-root", "-tree"]);
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) "Quib": \("[^"]*" "Quib"\)\s+(\d+)x(\d+)/gm)]
    .filter((match) => Number(match[2]) > 100)
    .map((match) => ({
      id: match[1]!,
      viewable: /Map State: IsViewable/.test(x("xwininfo", ["-id", match[1]!])),
    }));
}

function wmState(id: string): string {
  return /window state: (\w+)/.exec(x("xprop", ["-id", id, "WM_STATE"]))?.[1] ?? "Withdrawn";
}

// A screen of its own with a window manager and no tray, until the test adds one.
async function screenWithoutTray(): Promise<{ display: string; addTray: () => void }> {
  const programs: ChildProcess[] = [];
  cleanups.push(() => programs.reverse().forEach((program) => program.kill()));
  // Xvfb picks a free display and names it once it listens; a number looked for here could be
  // taken by another test run at the same moment.
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  programs.push(server);
  let named = "";
  server.stdio[3]!.on("data", (chunk: Buffer) => (named += chunk.toString()));
  await waitFor(() => named.includes("\n"), { what: "the second screen" });
  const display = `:${named.trim()}`;
  const run = (command: string, args: string[]) =>
    programs.push(
      spawn(command, args, { env: { ...process.env, DISPLAY: display }, stdio: "ignore" }),
    );
  run("openbox", ["--sm-disable"]);
  await onScreen(display, () =>
    waitFor(() => /_NET_SUPPORTING_WM_CHECK\(WINDOW\)/.test(x("xprop", ["-root"])), {
      what: "the window manager",
    }),
  );
  return {
    display,
    addTray: () =>
      run("trayer", [
        "--edge",
        "top",
        "--align",
        "right",
        "--widthtype",
        "pixel",
        "--width",
        "200",
        "--heighttype",
        "pixel",
        "--height",
        "32",
        "--transparent",
        "false",
      ]),
  };
}

describe("a desktop without a tray", () => {
  it("starts with the window shown and minimizes it on close, until a tray appears", async () => {
    const { display, addTray } = await screenWithoutTray();
    const host = await start([], { DISPLAY: display });
    await onScreen(display, async () => {
      const [window] = await waitFor(
        () => {
          const shown = quibWindows().filter((w) => w.viewable);
          return shown.length === 1 && shown;
        },
        { what: "the window to be shown" },
      );
      expect(wmState(window!.id)).toBe("Normal");

      requestClose(window!.id);
      await waitFor(() => wmState(window!.id) === "Iconic", { what: "the window to minimize" });
      expect(host.process.exitCode).toBeNull();

      addTray();
      await waitFor(() => trayIcons().length === 1, { what: "the tray icon once a tray is there" });
      // Now closing hides it in the tray, as on a desktop that had a tray from the start.
      x("xdotool", ["windowactivate", "--sync", window!.id]);
      await waitFor(() => wmState(window!.id) === "Normal", { what: "the window to come back" });
      requestClose(window!.id);
      await waitFor(() => wmState(window!.id) === "Withdrawn", { what: "the window to hide" });
    });
    expect(host.output()).not.toMatch(/could not start|was not/);
  });

  it("starts minimized with --autostart", async () => {
    const { display } = await screenWithoutTray();
    const host = await start(["--autostart"], { DISPLAY: display });
    await onScreen(display, async () => {
      const [window] = await waitFor(
        () => {
          const windows = quibWindows();
          return windows.length === 1 && wmState(windows[0]!.id) !== "Withdrawn" && windows;
        },
        { what: "the window" },
      );
      expect(wmState(window!.id)).toBe("Iconic");
    });
    expect(host.process.exitCode).toBeNull();
  });
});

// Where a window's client area is on the screen, and its size, as xwininfo reads it.
function placeOf(id: string): { x: number; y: number; width: number; height: number } {
  const info = x("xwininfo", ["-id", id]);
  const read = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)![1]);
  return {
    x: read("Absolute upper-left X"),
    y: read("Absolute upper-left Y"),
    width: read("Width"),
    height: read("Height"),
  };
}

describe("a desktop with a window manager", () => {
  it("brings the window back where it was, after hiding it and after a restart", async () => {
    const { display, addTray } = await screenWithoutTray();
    addTray();
    const first = await start([], { DISPLAY: display });
    await onScreen(display, async () => {
      await waitFor(() => trayIcons().length === 1, { what: "the tray icon" });
      const shownWindow = () =>
        waitFor(
          () => {
            const shown = quibWindows().filter((w) => w.viewable);
            return shown.length === 1 && shown[0]!;
          },
          { what: "the window to be shown" },
        );
      const window = await shownWindow();
      // Where the user dragged it, away from where the window manager puts new windows.
      x("xdotool", ["windowsize", "--sync", window.id, "640", "520"]);
      x("xdotool", ["windowmove", "--sync", window.id, "310", "170"]);
      const place = await waitFor(
        () => {
          const now = placeOf(window.id);
          return now.x > 250 && now.width === 640 && now.height === 520 && now;
        },
        { what: "the window at its new place" },
      );

      requestClose(window.id);
      await waitFor(() => wmState(window.id) === "Withdrawn", { what: "the window to hide" });
      // A second start hands over to the running window, which comes forward.
      await start([], { DISPLAY: display }, undefined, true);
      const back = await shownWindow();
      await waitFor(() => wmState(back.id) === "Normal", { what: "the window to come back" });
      expect(placeOf(back.id)).toEqual(place);

      first.process.kill("SIGTERM");
      expect(await first.exited).toEqual({ code: 0, signal: null });
      await start([], { DISPLAY: display }, undefined, true);
      const again = await shownWindow();
      expect(placeOf(again.id)).toEqual(place);
    });
  });
});
