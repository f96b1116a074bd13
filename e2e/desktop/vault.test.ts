import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { DevToolsPage } from "../lib/devtools";
import { useService } from "../lib/fixtures";
import { chooseTrayMenuItem, startHost, trayIcons, waitFor, type HostProcess } from "../lib/host";

// The saved session through the real host: signing in keeps the token in the test desktop's
// Secret Service, the next start signs in with it, and signing out removes it.

const item = ["application", "app.quib.desktop", "name", "Quib/session"];

// The token as the keyring holds it, or null when there is no item.
function savedToken(): string | null {
  const lookup = spawnSync("secret-tool", ["lookup", ...item], { encoding: "utf8" });
  return lookup.status === 0 ? lookup.stdout : null;
}

// secret-tool ends with 1 also when there was nothing to remove; a failure says why.
function forgetSavedToken(): void {
  const clear = spawnSync("secret-tool", ["clear", ...item], { encoding: "utf8" });
  if (clear.status !== 0 && clear.stderr.trim() !== "")
    throw new Error(`secret-tool clear: ${clear.stderr}`);
}

// Every file under the folders that the host writes to (its webview profile among them).
function filesOf(folder: string): string[] {
  let entries: string[];
  try {
    entries = readdirSync(folder);
  } catch {
    return [];
  }
  return entries.flatMap((name) => {
    const path = join(folder, name);
    const stat = statSync(path, { throwIfNoEntry: false });
    if (!stat) return [];
    return stat.isDirectory() ? filesOf(path) : stat.isFile() ? [path] : [];
  });
}

function filesHolding(text: string): string[] {
  const folders = ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"].map(
    (name) => process.env[name],
  );
  const needle = Buffer.from(text);
  return folders
    .flatMap((folder) => (folder ? filesOf(folder) : []))
    .filter((file) => {
      try {
        return readFileSync(file).includes(needle);
      } catch {
        return false;
      }
    });
}

const service = useService();
let host: HostProcess | undefined;
const username = `vault_${Date.now().toString(36)}`;
const password = "correct horse vault";

beforeAll(async () => {
  const answer = await fetch(`${service.origin}/api/account`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username, password, transport: "bearer" }),
  });
  expect(answer.status).toBeLessThan(300);
});

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

afterAll(() => {
  forgetSavedToken();
});

async function start(): Promise<DevToolsPage> {
  host = await startHost({ env: { QUIB_TEST_SERVICE_ORIGIN: service.origin } });
  return host.page();
}

type Screen = "signed-in" | "sign-in";

// What the page shows now: the signed-in shell (its settings menu) or the sign-in screen.
const screenNow = `(() => {
  if (document.querySelector('button[aria-label="Settings"]')) return "signed-in";
  if (location.pathname === "/sign-in" && document.querySelector("form")) return "sign-in";
  return false;
})()`;

async function settledScreen(page: DevToolsPage): Promise<Screen> {
  return waitFor(() => page.evaluate<Screen | false>(screenNow), {
    what: "the sign-in screen or the signed-in shell",
  });
}

async function waitForScreen(page: DevToolsPage, screen: Screen): Promise<void> {
  try {
    await waitFor(async () => (await page.evaluate<Screen | false>(screenNow)) === screen, {
      what: screen,
    });
  } catch (error) {
    const shown = await page.evaluate<string>(`location.pathname + ": " + document.body.innerText`);
    throw new Error(
      `${String(error)}\nthe page shows ${shown}\nthe host wrote:\n${host?.output()}`,
      { cause: error },
    );
  }
}

// Focuses the field labelled `label` and types into it as the keyboard does.
async function typeInto(page: DevToolsPage, label: string, text: string): Promise<void> {
  const found = await page.evaluate<boolean>(`(() => {
    const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === ${JSON.stringify(label)});
    const field = label && label.control;
    if (!field) return false;
    field.focus();
    return document.activeElement === field;
  })()`);
  expect(found, `the field "${label}"`).toBe(true);
  await page.send("Input.insertText", { text });
}

async function pressEnter(page: DevToolsPage): Promise<void> {
  const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 };
  await page.send("Input.dispatchKeyEvent", { type: "keyDown", text: "\r", ...key });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
}

async function clickByRole(page: DevToolsPage, role: string, name: string): Promise<void> {
  await waitFor(
    () =>
      page.evaluate<boolean>(`(() => {
        const selector = ${JSON.stringify(role === "button" ? "button" : `[role="${role}"]`)};
        const name = ${JSON.stringify(name)};
        const target = [...document.querySelectorAll(selector)].find(
          (e) => e.getAttribute("aria-label") === name || e.textContent.trim() === name,
        );
        if (!target) return false;
        target.click();
        return true;
      })()`),
    { what: `the ${role} "${name}"` },
  );
}

async function signInThroughScreen(page: DevToolsPage): Promise<void> {
  expect(await settledScreen(page)).toBe("sign-in");
  await typeInto(page, "Username", username);
  await typeInto(page, "Password", password);
  await pressEnter(page);
  await waitForScreen(page, "signed-in");
}

// Quits as a user does, through the tray menu, and waits for the program to end.
async function quitFromTray(): Promise<void> {
  await waitFor(() => trayIcons().length === 1, { what: "the tray icon" });
  await chooseTrayMenuItem("Quit Quib");
  const exit = await host!.exited;
  expect(exit.code).toBe(0);
  host = undefined;
}

describe("the saved session", () => {
  it("keeps the user signed in across a quit and a new start, and only in the keyring", async () => {
    forgetSavedToken();
    await signInThroughScreen(await start());
    const token = await waitFor(() => savedToken() ?? undefined, {
      what: "the token in the keyring",
    });
    const session = await fetch(`${service.origin}/api/session`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    expect(session.status).toBe(200);
    expect(JSON.stringify(await session.json())).toContain(username);

    await quitFromTray();
    // Written out by now, the host's files hold no copy of it: not its profile, not local storage.
    expect(filesHolding(token)).toEqual([]);

    const again = await start();
    expect(await settledScreen(again)).toBe("signed-in");
    expect(savedToken()).toBe(token);
  });

  it("forgets the token on sign-out, so the next start asks to sign in", async () => {
    forgetSavedToken();
    const page = await start();
    await signInThroughScreen(page);
    await waitFor(() => savedToken() ?? undefined, { what: "the token in the keyring" });

    await clickByRole(page, "button", "Settings");
    await clickByRole(page, "menuitem", "Sign out");
    await waitForScreen(page, "sign-in");
    await waitFor(() => savedToken() === null, { what: "the keyring item to go" });
    // The realtime socket that the sign-out closes must not make it read as an ended session.
    const lead = `document.querySelector(".kit-auth__lead")?.textContent ?? null`;
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(await page.evaluate<string | null>(lead)).toBe("Welcome back.");

    await quitFromTray();
    const again = await start();
    expect(await settledScreen(again)).toBe("sign-in");
  });
});
