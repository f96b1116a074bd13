// Steps through the UI in the desktop host's page over DevTools, as a user takes them: typing
// through the input method, following the app's links, and signing in on its screen.
import type { DevToolsPage } from "./devtools";
import { waitFor } from "./host";
import { SETTINGS_KEY } from "../../ui/voice/settings/voiceSettings";

export function pageValue<T>(page: DevToolsPage, expression: string): Promise<T> {
  return page.evaluate<T>(expression);
}

// Whether an element matches the selector now.
export function shown(page: DevToolsPage, selector: string): Promise<boolean> {
  return pageValue<boolean>(page, `Boolean(document.querySelector(${JSON.stringify(selector)}))`);
}

// Puts text into the field as typing does (through the input method), so React sees it.
export async function typeInto(page: DevToolsPage, selector: string, text: string) {
  await page.evaluate(`document.querySelector(${JSON.stringify(selector)}).focus()`);
  await page.send("Input.insertText", { text });
}

// Clicks the first button whose text is `text`, once it is there.
export async function clickButton(page: DevToolsPage, text: string) {
  const find = `[...document.querySelectorAll("button")].find((b) => b.textContent === ${JSON.stringify(text)})`;
  await waitFor(() => pageValue<boolean>(page, `Boolean(${find})`), { what: `the ${text} button` });
  await page.evaluate(`${find}.click()`);
}

// Follows the app's link to `href` once it is shown, and waits for the route, or for one below it
// that the route may forward to at once (a channel's path goes on to its first room).
export async function followLink(page: DevToolsPage, href: string) {
  const link = `a[href=${JSON.stringify(href)}]`;
  await waitFor(() => shown(page, link), { what: `a link to ${href}` });
  await page.evaluate(`document.querySelector(${JSON.stringify(link)}).click()`);
  await waitFor(
    async () => {
      const path = await pageValue<string>(page, "location.pathname");
      if (path === href || path.startsWith(`${href}/`)) return true;
      // Named in the time-out's message.
      throw new Error(`the page is at ${path}`);
    },
    { what: `the page at ${href}` },
  );
}

// From the sign-in screen to the signed-in shell.
export async function signInThroughScreen(page: DevToolsPage, username: string, password: string) {
  await waitFor(() => shown(page, `input[name="username"]`), { what: "the sign-in screen" });
  await typeInto(page, `input[name="username"]`, username);
  await typeInto(page, `input[type="password"]`, password);
  await clickButton(page, "Sign in");
  await waitFor(async () => (await pageValue<string>(page, "location.pathname")) === "/friends", {
    what: "the signed-in shell",
  });
}

// Puts the entries into the page's local storage and starts the UI again, so that it finds them
// at its start as an earlier run of Quib would have left them.
async function restartWithStorage(page: DevToolsPage, entries: Record<string, string>) {
  const writes = Object.entries(entries)
    .map(
      ([key, value]) => `localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)});`,
    )
    .join("\n");
  await page.evaluate(`${writes}
    window.beforeStart = true; location.reload(); true`);
  await waitFor(
    () => pageValue<boolean>(page, `!window.beforeStart && document.readyState === "complete"`),
    { what: "the UI to start again" },
  );
}

// Stores voice settings as an earlier run of Quib left them, and starts the UI again so that it
// reads them from the beginning.
export async function restartWithVoiceSettings(page: DevToolsPage, settings: object) {
  await restartWithStorage(page, { [SETTINGS_KEY]: JSON.stringify(settings) });
}

// Whether a button with exactly this text is shown.
export const buttonShown = (page: DevToolsPage, text: string) =>
  pageValue<boolean>(
    page,
    `[...document.querySelectorAll("button")].some((b) => b.textContent === ${JSON.stringify(text)})`,
  );

// From the signed-in shell into a voice room's call, through the channel's links and the join
// button, until the dock offers to leave.
export async function joinVoiceRoom(page: DevToolsPage, channelId: string, roomPath: string) {
  await followLink(page, `/channels/${channelId}`);
  await followLink(page, roomPath);
  await clickButton(page, "Join voice room");
  await waitFor(() => buttonShown(page, "Leave"), {
    timeout: 30_000,
    what: "the call to be joined",
  });
}
