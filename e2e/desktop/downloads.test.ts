// The account dialogs in the real host: the data download lands as a file in the user's download
// folder (beside an earlier one of the same name), and a picture chosen in the system's file
// chooser becomes the user's avatar.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevToolsPage } from "../lib/devtools";
import { useService } from "../lib/fixtures";
import { listWindows, mainWindow, startHost, waitFor, x, type HostProcess } from "../lib/host";

const service = useService();
let host: HostProcess | undefined;
let page: DevToolsPage;
const username = `dl${Date.now() % 1_000_000}`;
const password = "a long enough secret";
const downloads = join(process.env.XDG_DATA_HOME!, "..", "Downloads of the test");
const earlier = `quib-data-${username}.json`;

beforeAll(async () => {
  const answer = await fetch(`${service.origin}/api/account`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ username, password, transport: "bearer" }),
  });
  expect(answer.status).toBe(200);
  const { token } = (await answer.json()) as { token: string };
  const posted = await fetch(`${service.origin}/api/channels`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify({ name: "Notes" }),
  });
  expect(posted.status).toBe(200);

  // Qt finds the user's download folder where the desktop keeps it: user-dirs.dirs.
  mkdirSync(downloads, { recursive: true });
  writeFileSync(join(downloads, earlier), "an earlier download");
  writeFileSync(
    join(process.env.XDG_CONFIG_HOME!, "user-dirs.dirs"),
    `XDG_DOWNLOAD_DIR="${downloads}"\n`,
  );

  host = await startHost({ env: { QUIB_TEST_SERVICE_ORIGIN: service.origin } });
  await waitFor(() => mainWindow(), { what: "the main window" });
  page = await host.page();
  await waitFor(
    () => page.evaluate<boolean>(`Boolean(document.querySelector('input[name="username"]'))`),
    {
      what: "the sign-in screen",
    },
  );
  await type(`input[name="username"]`, username);
  await type(`input[type="password"]`, password);
  await clickButton("Sign in");
  await waitFor(() => page.evaluate<boolean>(`location.pathname === "/friends"`), {
    what: "the signed-in shell",
  });
});

afterAll(async () => {
  await host?.stop();
});

// Puts text into a field as typing does (through the input method), so React sees it.
async function type(selector: string, value: string) {
  await page.evaluate(`document.querySelector(${JSON.stringify(selector)}).focus()`);
  await page.send("Input.insertText", { text: value });
}

// Clicks as a person does: the page counts it as the user's gesture (a file chooser needs one).
async function clickButton(label: string) {
  await page.send("Runtime.evaluate", {
    expression: `[...document.querySelectorAll("button")].find((b) => b.textContent === ${JSON.stringify(label)}).click()`,
    userGesture: true,
  });
}

async function openFromMenu(entry: string) {
  await page.evaluate(`document.querySelector('button[aria-label^="Settings"]').click()`);
  await waitFor(
    () =>
      page.evaluate<boolean>(
        `(() => { const item = [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent === ${JSON.stringify(entry)}); item?.click(); return Boolean(item); })()`,
      ),
    { what: `the entry ${entry}` },
  );
}

const statusText = `[...document.querySelectorAll('dialog [role="status"]')].map((s) => s.textContent).join("")`;

describe("the account dialogs in the desktop program", () => {
  it("saves the data download in the download folder under a name of its own", async () => {
    await openFromMenu("Your data…");
    await waitFor(() => page.evaluate<boolean>(`Boolean(document.querySelector("dialog"))`), {
      what: "the Your data dialog",
    });
    await clickButton("Download");
    const saved = join(downloads, `quib-data-${username} (1).json`);
    await waitFor(() => existsSync(saved) && readFileSync(saved, "utf8").endsWith("}"), {
      what: `the file ${saved}`,
    });
    expect(readFileSync(saved, "utf8")).toContain(`"${username}"`);
    expect(readFileSync(join(downloads, earlier), "utf8")).toBe("an earlier download");
    expect(readdirSync(downloads).sort()).toEqual(
      [earlier, `quib-data-${username} (1).json`].sort(),
    );
    await waitFor(
      async () => (await page.evaluate<string>(statusText)) === "Your file is downloaded.",
      { what: "the downloaded status" },
    );
    await clickButton("Close");
  });

  it("uploads a picture chosen in the system's file chooser", async () => {
    const picture = join(downloads, "..", "me.png");
    execFileSync("convert", ["-size", "96x96", "xc:#3a7bd5", picture]);
    await openFromMenu("Edit profile…");
    await waitFor(() => page.evaluate<boolean>(`Boolean(document.querySelector("dialog"))`), {
      what: "the Profile dialog",
    });
    const before = new Set(listWindows().map((w) => w.id));
    await clickButton("Upload picture");
    const chooser = await waitFor(
      () =>
        listWindows().find(
          (w) => w.topLevel && !before.has(w.id) && w.className === "Quib" && w.width > 200,
        ),
      { what: "the file chooser" },
    );
    x("xdotool", ["windowfocus", "--sync", chooser.id]);
    x("xdotool", ["type", "--delay", "20", picture]);
    x("xdotool", ["key", "Return"]);
    await waitFor(async () => (await page.evaluate<string>(statusText)) === "Picture saved.", {
      what: "the saved picture",
    });
    const source = await page.evaluate<string>(
      `document.querySelector("dialog img")?.getAttribute("src") ?? ""`,
    );
    expect(source).toMatch(/\/api\/avatars\/[a-z2-7]{26}\.(png|jpg)$/);
  });
});
