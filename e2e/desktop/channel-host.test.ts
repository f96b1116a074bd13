// A channel's text room in the real host against the real service: a link in a message goes to
// the desktop's browser, and the app's window stays where it was; rows show their authors'
// pictures; a new invite link's Copy puts it on the system's clipboard.
import { execFileSync } from "node:child_process";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { DevToolsPage } from "../lib/devtools";
import { useService } from "../lib/fixtures";
import { followLink, pageValue, shown, signInThroughScreen, typeInto } from "../lib/hostSteps";
import {
  clipboardText,
  installTestBrowser,
  mainWindow,
  sleep,
  startHost,
  waitFor,
  type HostProcess,
  type TestBrowser,
} from "../lib/host";

const service = useService();
let host: HostProcess | undefined;
let browser: TestBrowser;
const username = `link${Date.now() % 1_000_000}`;
const password = "a long enough secret";
const address = "https://example.com/guide";
const place = { channel: "", room: "", token: "" };

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the test reads each answer by the shape it expects
async function api(method: string, path: string, body?: unknown): Promise<any> {
  const answer = await fetch(`${service.origin}${path}`, {
    method,
    headers: {
      "content-type": "application/json",
      ...(place.token ? { authorization: `Bearer ${place.token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${text}`);
  return JSON.parse(text);
}

beforeAll(async () => {
  // The channel and its room exist already; the test is about the conversation in the host.
  place.token = (await api("POST", "/api/account", { username, password, transport: "bearer" }))
    .token as string;
  place.channel = (await api("POST", "/api/channels", { name: "Handbook" })).channel.id as string;
  place.room = (
    await api("POST", `/api/channels/${place.channel}/rooms`, { kind: "text", name: "guides" })
  ).room.id as string;
  // A picture of the author, for the rows.
  const picture = execFileSync("convert", ["-size", "64x64", "xc:#3a7f5c", "png:-"]);
  const uploaded = await fetch(`${service.origin}/api/profile/avatar`, {
    method: "PUT",
    headers: { "content-type": "image/png", authorization: `Bearer ${place.token}` },
    body: picture,
  });
  if (!uploaded.ok) throw new Error(`the avatar upload answered ${uploaded.status}`);
  browser = installTestBrowser();
});
afterAll(() => browser?.remove());

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

async function pressEnter(page: DevToolsPage) {
  const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 };
  await page.send("Input.dispatchKeyEvent", { type: "keyDown", text: "\r", ...key });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
}

// Clicks the middle of an element with the primary button, as the mouse does.
async function clickElement(page: DevToolsPage, selector: string) {
  const { x, y } = await pageValue<{ x: number; y: number }>(
    page,
    `(() => {
    const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  })()`,
  );
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
  for (const type of ["mousePressed", "mouseReleased"])
    await page.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
}

// Clicks the first button or menu item whose text is `text` (or that of its `part`) with the
// mouse, once it is there.
async function clickButtonAsMouse(page: DevToolsPage, text: string, part?: string) {
  const find = part
    ? `[...document.querySelectorAll(${JSON.stringify(part)})].find((p) => p.textContent.trim() === ${JSON.stringify(text)})?.closest("button")`
    : `[...document.querySelectorAll("button, [role=menuitem]")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
  await waitFor(() => pageValue<boolean>(page, `Boolean(${find})`), { what: `the ${text} button` });
  await pageValue(page, `(${find}.setAttribute("data-test-click", ""), true)`);
  await clickElement(page, "[data-test-click]");
  await pageValue(
    page,
    `(document.querySelector("[data-test-click]")?.removeAttribute("data-test-click"), true)`,
  );
}

async function openRoom(): Promise<DevToolsPage> {
  host = await startHost({ env: { QUIB_TEST_SERVICE_ORIGIN: service.origin } });
  await waitFor(() => mainWindow(), { what: "the main window" });
  const page = await host.page();
  // The vault keeps the session of an earlier test's run.
  const start = await waitFor(
    async () =>
      (await shown(page, `input[name="username"]`))
        ? "signed out"
        : (await pageValue<string>(page, "location.pathname")) === "/friends" && "signed in",
    { what: "the sign-in screen or the signed-in shell" },
  );
  if (start === "signed out") await signInThroughScreen(page, username, password);
  // Through the rail and the room list, as a user gets there.
  await followLink(page, `/channels/${place.channel}`);
  await followLink(page, `/channels/${place.channel}/text/${place.room}`);
  return page;
}

describe("a link in a channel's message", () => {
  it("opens in the desktop's browser once, and the window stays in the room", async () => {
    const page = await openRoom();
    const composer = ".conv-composer textarea";
    await waitFor(
      () => pageValue<boolean>(page, `!document.querySelector("${composer}").disabled`),
      {
        what: "the composer",
      },
    );
    await typeInto(page, composer, `The setup is in ${address} for everyone`);
    await pressEnter(page);

    // Stored at the service, and shown as a link.
    await waitFor(
      async () =>
        (
          await api("GET", `/api/channels/${place.channel}/rooms/${place.room}/messages`)
        ).messages.some((m: { text: string }) => m.text.includes(address)),
      { what: "the message at the service" },
    );
    const link = `.conv-text a[href="${address}"]`;
    await waitFor(() => pageValue<boolean>(page, `Boolean(document.querySelector('${link}'))`), {
      what: "the link in the message",
    });
    expect(await pageValue<string>(page, `document.querySelector('${link}').textContent`)).toBe(
      address,
    );

    // A mark on this document: a navigation or a reload would lose it.
    const before = await pageValue<{ href: string; history: number }>(
      page,
      `(window.stayedHere = true, { href: location.href, history: history.length })`,
    );
    await clickElement(page, link);
    await waitFor(() => browser.opened().length > 0, { what: "the browser to be started" });
    // Time for a second start, had the click been handled twice.
    await sleep(500);
    expect(browser.opened()).toEqual([address]);
    expect(
      await pageValue<{ href: string; history: number; mark: boolean }>(
        page,
        `({ href: location.href, history: history.length, mark: window.stayedHere === true })`,
      ),
    ).toEqual({ ...before, mark: true });
    expect(await pageValue<boolean>(page, `Boolean(document.querySelector('${link}'))`)).toBe(true);
  });
});

describe("a message row", () => {
  it("shows its author's picture", async () => {
    await api("POST", `/api/channels/${place.channel}/rooms/${place.room}/messages`, {
      text: "A row with a picture",
      nonce: crypto.randomUUID(),
    });
    const page = await openRoom();
    const picture = `[data-anchor-id] .kit-avatar img`;
    await waitFor(() => pageValue<boolean>(page, `Boolean(document.querySelector('${picture}'))`), {
      what: "a row's picture",
    });
    await pageValue(page, `document.querySelector('${picture}').scrollIntoView(), true`);
    await waitFor(
      () =>
        pageValue<boolean>(
          page,
          `(() => { const img = document.querySelector('${picture}'); return img.complete && img.naturalWidth > 0; })()`,
        ),
      { what: "the row's picture to load" },
    );
  });
});

describe("a new invite link", () => {
  it("goes to the system's clipboard on Copy", async () => {
    const page = await openRoom();
    // The channel's menu, named after it.
    await clickButtonAsMouse(page, "Handbook", ".channel-menu-name");
    await clickButtonAsMouse(page, "Invite people…");
    await clickButtonAsMouse(page, "Create invite link");
    const field = `.invites-created input`;
    await waitFor(
      () => pageValue<boolean>(page, `Boolean(document.querySelector('${field}')?.value)`),
      {
        what: "the new link",
      },
    );
    const link = await pageValue<string>(page, `document.querySelector('${field}').value`);
    await clickButtonAsMouse(page, "Copy");
    await waitFor(() => clipboardText() === link, { what: "the link on the clipboard" });
    expect(
      await pageValue<boolean>(page, `document.body.textContent.includes("could not copy")`),
    ).toBe(false);
  });
});
