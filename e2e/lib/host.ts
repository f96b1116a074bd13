import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { DevToolsPage } from "./devtools";
import { freePort } from "./service";

// Starting the real desktop host inside the test desktop (scripts/desktop-session.sh) and finding
// its window and tray icon with the X tools.

const top = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

// The host under test: QUIB_HOST, else the shared build's.
export function hostPath(): string {
  return process.env.QUIB_HOST ?? join(top, "build", "host", "quib");
}

export interface Exit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface HostProcess {
  process: ChildProcess;
  pid: number;
  startedAt: number;
  exited: Promise<Exit>;
  // What the host wrote to its error stream and standard output so far.
  output(): string;
  // The app's page over the DevTools protocol, once it has loaded.
  page(): Promise<DevToolsPage>;
  stop(): Promise<Exit>;
}

export interface StartOptions {
  // The executable; hostPath() unless given.
  program?: string;
  args?: string[];
  env?: Record<string, string>;
  devtools?: boolean;
  // The host keeps its window's place in the desktop's config folder; every start begins at the
  // default place, as on a fresh machine, unless a test asks for the place an earlier start kept.
  keepWindowPlace?: boolean;
}

export function hostEnvironment(extra: Record<string, string>): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, ...extra };
  // Qt WebEngine's sandbox cannot run as root; a normal user keeps it.
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  return env;
}

// The test desktop starts its tray beside the first test; a host started before it would find none.
let traySeen = false;
async function trayReady(): Promise<void> {
  if (traySeen) return;
  await waitFor(() => listWindows().some((w) => w.className === "trayer" && w.name === "panel"), {
    what: "the desktop's tray",
  });
  traySeen = true;
}

export async function startHost(options: StartOptions = {}): Promise<HostProcess> {
  if (!options.env?.DISPLAY) await trayReady();
  const port = options.devtools === false ? 0 : await freePort();
  const env = hostEnvironment({
    ...(port ? { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` } : {}),
    ...options.env,
  });
  if (!options.keepWindowPlace && env.XDG_CONFIG_HOME)
    rmSync(join(env.XDG_CONFIG_HOME, "app.quib.desktop", "window.ini"), { force: true });
  const startedAt = Date.now();
  const child = spawn(options.program ?? hostPath(), options.args ?? [], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout!.on("data", (chunk) => (output += String(chunk)));
  child.stderr!.on("data", (chunk) => (output += String(chunk)));
  const exited = new Promise<Exit>((resolve) =>
    child.once("exit", (code, signal) => resolve({ code, signal })),
  );
  let page: Promise<DevToolsPage> | undefined;
  const handle: HostProcess = {
    process: child,
    pid: child.pid!,
    startedAt,
    exited,
    output: () => output,
    page: () => {
      page ??= appPage(port);
      return page;
    },
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const exit = await Promise.race([exited, sleep(10_000).then(() => null)]);
      if (exit) return exit;
      child.kill("SIGKILL");
      return exited;
    },
  };
  return handle;
}

// The app's page once its document has loaded. The DevTools target shows up while the frame still
// holds its first empty document, which has no bridge yet.
async function appPage(port: number): Promise<DevToolsPage> {
  const page = await waitFor(() => DevToolsPage.connect(port, "quib://app/"), {
    what: "the app's page",
  });
  await waitFor(
    () =>
      page.evaluate<boolean>(`location.protocol === "quib:" && document.readyState === "complete"`),
    {
      what: "the app's page to load",
    },
  );
  return page;
}

// Runs the host to its end, as a second start does.
export async function runHostToEnd(args: string[] = []): Promise<Exit & { output: string }> {
  const host = await startHost({ args, devtools: false });
  const exit = await Promise.race([host.exited, sleep(20_000).then(() => null)]);
  if (!exit) {
    await host.stop();
    throw new Error(`the host did not end: ${host.output()}`);
  }
  return { ...exit, output: host.output() };
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Retries `check` until it gives a value (neither throws nor gives undefined or false).
export async function waitFor<T>(
  check: () => T | Promise<T>,
  { timeout = 20_000, interval = 50, what = "the condition" } = {},
): Promise<Exclude<T, false | undefined>> {
  const deadline = Date.now() + timeout;
  let last: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false) return value as Exclude<T, false | undefined>;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
    await sleep(interval);
  }
}

// --- X11 -----------------------------------------------------------------------------------------

export interface XWindow {
  id: string;
  name: string;
  className: string;
  width: number;
  height: number;
  x: number;
  y: number;
  topLevel: boolean;
  // Inside the tray's panel (trayer's "panel" window).
  inTray: boolean;
}

// The screen the X tools look at: the test desktop's, or another one a test set up.
let screen: string | undefined;

export function x(tool: string, args: string[]): string {
  // Room for a window's icons as text, about 1 MB.
  return execFileSync(tool, args, {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
    maxBuffer: 16 * 1024 * 1024,
    env: screen ? { ...process.env, DISPLAY: screen } : process.env,
  });
}

// Runs `work` with the X tools looking at `display`.
export async function onScreen<T>(display: string, work: () => Promise<T>): Promise<T> {
  screen = display;
  try {
    return await work();
  } finally {
    screen = undefined;
  }
}

// Every window of the screen, from `xwininfo -root -tree`.
export function listWindows(): XWindow[] {
  const windows: XWindow[] = [];
  // The indentation of the tray's panel while the lines are inside it.
  let trayDepth: number | undefined;
  const line =
    /^(\s+)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/;
  for (const text of x("xwininfo", ["-root", "-tree"]).split("\n")) {
    const match = line.exec(text);
    if (!match) continue;
    const depth = match[1]!.length;
    if (trayDepth !== undefined && depth <= trayDepth) trayDepth = undefined;
    windows.push({
      id: match[2]!,
      name: match[3] ?? "",
      className: match[5] ?? "",
      width: Number(match[6]),
      height: Number(match[7]),
      x: Number(match[8]),
      y: Number(match[9]),
      topLevel: depth <= 5,
      inTray: trayDepth !== undefined,
    });
    if (match[5] === "trayer" && match[3] === "panel") trayDepth = depth;
  }
  return windows;
}

function isQuib(window: XWindow): boolean {
  return window.className === "Quib";
}

// The main window: Quib's framed top-level window (not its 1 × 1 group leader, not a menu).
export function mainWindow(): XWindow | undefined {
  return listWindows().find(
    (w) => isQuib(w) && w.topLevel && w.name === "Quib" && !isOverrideRedirect(w.id),
  );
}

// Quib's icons embedded in the tray (trayer).
export function trayIcons(): XWindow[] {
  return listWindows().filter((w) => isQuib(w) && w.inTray);
}

function attributes(id: string): string {
  return x("xwininfo", ["-id", id]);
}

export function isViewable(id: string): boolean {
  return /Map State: IsViewable/.test(attributes(id));
}

function isOverrideRedirect(id: string): boolean {
  return /Override Redirect State: yes/.test(attributes(id));
}

export function windowSize(id: string): { width: number; height: number } {
  const info = attributes(id);
  return {
    width: Number(/Width: (\d+)/.exec(info)![1]),
    height: Number(/Height: (\d+)/.exec(info)![1]),
  };
}

export function screenSize(): { width: number; height: number } {
  const [width, height] = x("xdotool", ["getdisplaygeometry"]).trim().split(" ").map(Number);
  return { width: width!, height: height! };
}

// The window that has the keyboard focus, as a 0x… id, or null when none has it.
export function focusedWindow(): string | null {
  try {
    return `0x${Number(x("xdotool", ["getwindowfocus", "-f"]).trim()).toString(16)}`;
  } catch {
    return null;
  }
}

export function windowProperty(id: string, property: string): string {
  return x("xprop", ["-id", id, property]);
}

export interface WindowIcon {
  width: number;
  height: number;
  // One 0xAARRGGBB value per pixel, row by row.
  pixels: number[];
}

// The icons the window offers to task switchers and panels (_NET_WM_ICON), in the order given.
export function windowIcons(id: string): WindowIcon[] {
  // -len: xprop cuts long properties short unless told otherwise.
  const text = x("xprop", ["-len", "16000000", "-id", id, "-notype", "32c", "_NET_WM_ICON"]);
  const values = /=\s*(.*)/s.exec(text)?.[1]?.split(",").map(Number) ?? [];
  const icons: WindowIcon[] = [];
  for (let at = 0; at + 2 <= values.length;) {
    const [width, height] = [values[at]!, values[at + 1]!];
    icons.push({ width, height, pixels: values.slice(at + 2, at + 2 + width * height) });
    at += 2 + width * height;
  }
  return icons;
}

// Resizes the window from outside, as a user dragging its border would ask.
export function resizeWindow(id: string, width: number, height: number): void {
  x("xdotool", ["windowsize", id, String(width), String(height)]);
}

// Clicks the middle of a window with the given mouse button (1 left, 3 right).
export function click(window: XWindow, button: 1 | 2 | 3): void {
  const cx = window.x + Math.floor(window.width / 2);
  const cy = window.y + Math.floor(window.height / 2);
  x("xdotool", ["mousemove", String(cx), String(cy), "click", String(button)]);
}

// Quib's open popup menu, when one is shown.
export function openMenu(): XWindow | undefined {
  return listWindows().find(
    (w) => isQuib(w) && w.topLevel && isOverrideRedirect(w.id) && isViewable(w.id),
  );
}

const menuItems = {
  "Show Quib": ["Down", "Return"],
  "Quit Quib": ["Down", "Down", "Return"],
} as const;

// Opens the tray icon's menu with the right button and chooses an item by keyboard, as a user
// going down the menu would.
export async function chooseTrayMenuItem(item: keyof typeof menuItems): Promise<void> {
  const [icon] = trayIcons();
  if (!icon) throw new Error("Quib has no tray icon");
  click(icon, 3);
  await waitFor(() => openMenu(), { what: "the tray menu" });
  x("xdotool", ["key", "--delay", "50", ...menuItems[item]]);
}

// One of the small X programs beside this file, built on first use.
function testTool(name: string): string {
  const source = join(top, "e2e", "lib", `${name}.c`);
  const tool = join(top, "build", "test-tools", name);
  if (!existsSync(tool) || statSync(tool).mtimeMs < statSync(source).mtimeMs) {
    mkdirSync(dirname(tool), { recursive: true });
    x("cc", ["-O2", "-o", tool, source, "-lX11"]);
  }
  return tool;
}

// The text on the X clipboard, as a program pasting it gets it; null while nothing is there.
export function clipboardText(): string | null {
  try {
    return x(testTool("x11-clipboard"), []);
  } catch {
    return null;
  }
}

// Asks a window to close as its title-bar close button does (WM_DELETE_WINDOW).
export function requestClose(id: string): void {
  x(testTool("x11-close"), [id]);
}

export interface KeyEvent {
  kind: "press" | "release";
  keycode: number;
  // Wall clock, in milliseconds, when the window received it.
  at: number;
}

// Another program's window with the keyboard focus, recording the keys it receives.
export interface KeyWindow {
  id: string;
  events(): KeyEvent[];
  focus(): void;
  stop(): void;
}

export async function startKeyWindow(): Promise<KeyWindow> {
  const child = spawn(testTool("x11-keys"), [], { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout!.on("data", (chunk) => (output += String(chunk)));
  child.stderr!.on("data", (chunk) => (output += String(chunk)));
  const id = await waitFor(() => /^ready (0x[0-9a-f]+)$/m.exec(output)?.[1], {
    what: "the test window",
  });
  return {
    id,
    events: () =>
      [...output.matchAll(/^(press|release) (\d+) (\d+)$/gm)].map((m) => ({
        kind: m[1] as "press" | "release",
        keycode: Number(m[2]),
        at: Number(m[3]),
      })),
    focus: () => focusWindow(id),
    stop: () => {
      child.kill("SIGTERM");
    },
  };
}

// Gives the window the keyboard focus, as the window manager would on a click.
export function focusWindow(id: string): void {
  x("xdotool", ["windowfocus", "--sync", id]);
}

// Moves the pointer to a point of the screen.
export function movePointer(left: number, top: number): void {
  x("xdotool", ["mousemove", "--sync", String(left), String(top)]);
}

// Keys and buttons as the devices send them (XTEST), to whichever window has the focus.
export function keyDown(key: string): void {
  x("xdotool", ["keydown", key]);
}
export function keyUp(key: string): void {
  x("xdotool", ["keyup", key]);
}
export function mouseDown(button: number): void {
  x("xdotool", ["mousedown", String(button)]);
}
export function mouseUp(button: number): void {
  x("xdotool", ["mouseup", String(button)]);
}

// Saves a picture of the window (ImageMagick's import).
export function screenshot(id: string, file: string): void {
  x("import", ["-window", id, file]);
}

// --- The desktop's browser -----------------------------------------------------------------------

export interface TestBrowser {
  // The addresses it was started with so far, in order.
  opened(): string[];
  // Forgets the addresses so far.
  clear(): void;
  // Takes it out of the test desktop again.
  remove(): void;
}

// A browser of the test desktop: the default handler of http and https in the session's XDG
// folders, which writes down every address it is started with.
export function installTestBrowser(): TestBrowser {
  const data = process.env.XDG_DATA_HOME ?? "";
  const config = process.env.XDG_CONFIG_HOME ?? "";
  if (!data || !config) throw new Error("the test browser needs the test desktop's XDG folders");
  const log = join(data, "quib-test-browser.log");
  const handler = join(data, "applications", "quib-test-browser.desktop");
  const script = join(data, "quib-test-browser.sh");
  const mimeapps = join(config, "mimeapps.list");
  mkdirSync(join(data, "applications"), { recursive: true });
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    handler,
    `[Desktop Entry]\nType=Application\nName=Quib test browser\nExec=${script} %u\n` +
      `MimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    mimeapps,
    `[Default Applications]\nx-scheme-handler/http=quib-test-browser.desktop\n` +
      `x-scheme-handler/https=quib-test-browser.desktop\n`,
  );
  return {
    opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
    clear: () => rmSync(log, { force: true }),
    remove: () => {
      for (const file of [log, handler, script, mimeapps]) rmSync(file, { force: true });
    },
  };
}
