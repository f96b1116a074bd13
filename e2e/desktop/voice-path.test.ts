// The voice path once through the real desktop host. A signs in on Quib's screen and joins a voice
// room from its view; B, a Chromium user of the call page in the same room, hears A only while A
// holds the push-to-talk key in another program. With Quib closed to the tray, B calls A
// directly: the window comes out carrying the urgency hint until A answers from the dock. An update
// that turns up during that call waits, and installs once A has hung up.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { befriend, channelWith, ok, register, type Account } from "../browser/service-client";
import {
  buildCallPage,
  hostMicrophone,
  launchCallBrowser,
  loudestReceived,
  microphoneRecordings,
  openSignedInCallPage,
} from "../lib/callPage";
import { artifactPath } from "../lib/chromium";
import type { DevToolsPage } from "../lib/devtools";
import { expectHeard } from "../lib/hearing";
import {
  chooseTrayMenuItem,
  focusedWindow,
  hostPath,
  isViewable,
  keyDown,
  keyUp,
  mainWindow,
  requestClose,
  screenshot,
  sleep,
  startHost,
  startKeyWindow,
  trayIcons,
  waitFor,
  windowProperty,
  type HostProcess,
  type KeyWindow,
  type XWindow,
} from "../lib/host";
import {
  buttonShown,
  joinVoiceRoom,
  pageValue,
  restartWithVoiceSettings,
  shown,
  signInThroughScreen,
} from "../lib/hostSteps";
import { startService, type ServiceHandle } from "../lib/service";
import { digest, standIn, startUpdateEndpoint, type UpdateEndpoint } from "../lib/updateEndpoint";

let service: ServiceHandle;
let endpoint: UpdateEndpoint;
let folder: string;
let host: HostProcess | undefined;
let browser: Browser | undefined;
let keys: KeyWindow | undefined;
let a: DevToolsPage;
let b: Page;
let ana: Account;
let bo: Account;
let copy: ReturnType<UpdateEndpoint["hostCopy"]>;
let channelId = "";
let roomId = "";
let quib: XWindow;

beforeAll(async () => {
  service = await startService({ livekit: true, ui: await buildCallPage() });
  endpoint = await startUpdateEndpoint();
  [ana, bo] = [await register(service), await register(service)];
  await befriend(service, bo, ana);
  channelId = (await channelWith(service, ana, [bo], "Studio")).id;
  roomId = (
    await ok(service, "POST", `/api/channels/${channelId}/rooms`, {
      token: ana.token,
      body: { kind: "voice", name: "Lounge" },
    })
  ).room.id as string;

  folder = mkdtempSync(join(tmpdir(), "quib-voice-path-"));
  const recordings = microphoneRecordings(folder, "Can you hear me? One two three, on the way.");
  browser = await launchCallBrowser(recordings.silent);
  b = await openSignedInCallPage(browser, service, bo);
  await b.evaluate(
    ([channel, room]) =>
      window.quibCall.joinRoom(channel, room, { suppression: "basic", blocked: [] }),
    [channelId, roomId] as const,
  );

  // A copy in a folder of its own, which an update may replace.
  copy = endpoint.hostCopy("installed");
  host = await startHost({
    program: copy.program,
    env: {
      QUIB_TEST_SERVICE_ORIGIN: service.origin,
      QUIB_TEST_MEDIA_ORIGIN: service.livekit!.url,
      ...hostMicrophone(recordings.speaking),
      ...copy.env,
    },
  });
  await waitFor(() => trayIcons().length === 1, { what: "the tray icon" });
  quib = await waitFor(() => mainWindow(), { what: "the main window" });
  a = await host.page();
  await restartWithVoiceSettings(a, { inputMode: "push-to-talk", pushToTalkKey: "KeyV" });
  await signInThroughScreen(a, ana.username, ana.password);
  keys = await startKeyWindow();
}, 180_000);

afterAll(async () => {
  keys?.stop();
  await host?.stop();
  await browser?.close();
  await service?.dispose();
  endpoint?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const urgent = () => /urgency hint bit is set/i.test(windowProperty(quib.id, "WM_HINTS"));

// Clicks the element, once it is there, as the user's click reaches it.
async function clickOn(selector: string) {
  await waitFor(() => shown(a, selector), { what: selector });
  await a.evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`);
}

interface UpdateEntry {
  label: string;
  detail: string | null;
  disabled: boolean;
}

// The settings menu's update entry as it reads in the open menu; then it is chosen, as a user
// tries it whether it is enabled or not.
const findUpdateEntry = `[...document.querySelectorAll('[role="menuitem"]')].find((item) =>
  /updat/i.test(item.textContent))`;

async function chooseUpdateEntry(): Promise<UpdateEntry> {
  // Choosing a disabled entry leaves the menu open.
  if (!(await shown(a, `[role="menu"][aria-label="Settings"]`)))
    await clickOn(`button[aria-label^="Settings"]`);
  const entry = await waitFor(
    () =>
      pageValue<UpdateEntry | undefined>(
        a,
        `(() => {
          const item = ${findUpdateEntry};
          return item && {
            label: item.querySelector(".kit-menu__text > span").textContent,
            detail: item.querySelector(".kit-menu__detail")?.textContent ?? null,
            disabled: item.getAttribute("aria-disabled") === "true",
          };
        })()`,
      ),
    { what: "the update entry" },
  );
  await a.evaluate(`${findUpdateEntry}.click()`);
  return entry;
}

const hostRuns = () => host!.process.exitCode === null && host!.process.signalCode === null;

describe("the voice path in the desktop host", () => {
  it("joins a voice room from its view, and B hears A only while A holds the key in another program", async () => {
    await joinVoiceRoom(a, channelId, `/channels/${channelId}/voice/${roomId}`);
    await waitFor(
      async () => (await b.evaluate(() => window.quibCall.report())).elements.length === 1,
      { what: "B to receive A" },
    );
    keys!.focus();
    expect(await loudestReceived(b)).toBeLessThan(-80);
    await expectHeard(
      b,
      true,
      () => keyDown("v"),
      () => keyUp("v"),
    );
  });

  it("goes on talking from the tray, rings there with the urgency hint while B calls, and answering on the strip clears it", async () => {
    requestClose(quib.id);
    await waitFor(() => !isViewable(quib.id), { what: "the window to go to the tray" });
    expect(hostRuns()).toBe(true);
    // The room call goes on from the tray; then B leaves it to call A.
    expect(urgent()).toBe(false);
    await expectHeard(
      b,
      true,
      () => keyDown("v"),
      () => keyUp("v"),
    );
    await b.evaluate(() => window.quibCall.leave());
    await b.evaluate(
      (id) => window.quibCall.callFriend(id, { suppression: "basic", blocked: [] }),
      ana.userId,
    );

    await waitFor(() => isViewable(quib.id) && urgent(), {
      what: "the window out of the tray with the urgency hint",
    });
    expect(focusedWindow()).toBe(keys!.id);
    const strip = `[role="group"][aria-label="Incoming call from ${bo.username}"]`;
    expect(
      await pageValue<string>(a, `document.querySelector(${JSON.stringify(strip)})?.textContent`),
    ).toContain(`${bo.username} is callingAnswering leaves Lounge`);
    screenshot(quib.id, artifactPath("voice-path-ringing.png"));

    // The user opens the window from the tray: it still rings until answered.
    await chooseTrayMenuItem("Show Quib");
    await waitFor(() => focusedWindow() === quib.id, { what: "the window to take the focus" });
    expect(urgent()).toBe(true);
    await clickOn(`button[aria-label="Answer the call from ${bo.username}"]`);
    await waitFor(() => !urgent(), { what: "the urgency hint to clear" });
    await waitFor(() => shown(a, `button[aria-label="Hang up the call with ${bo.username}"]`), {
      timeout: 30_000,
      what: "A in the call with B",
    });
    expect(await buttonShown(a, "Leave")).toBe(false);
    expect(
      await b.evaluate(() => window.quibCall.directCalls().map((call) => call.answeredAt !== null)),
    ).toEqual([true]);
    // Opened by the user while it rang, so it stays open.
    await sleep(300);
    expect(isViewable(quib.id)).toBe(true);
  });

  it("keeps the running program while an update is ready during the call, and installs it once A hangs up", async () => {
    endpoint.publish("release");
    expect(await chooseUpdateEntry()).toEqual({
      label: "Check for updates",
      detail: "Quib is up to date.",
      disabled: false,
    });
    // Chosen as soon as it offers the update, as a user would.
    const offered = await waitFor(
      async () => {
        const entry = await chooseUpdateEntry();
        return entry.label === "Restart to update" && entry;
      },
      { what: "the update to be offered" },
    );
    expect(offered).toEqual({
      label: "Restart to update",
      detail: "Quib 0.3.1 is ready. Not during a call.",
      disabled: true,
    });
    // The program stays as it is.
    await sleep(2000);
    expect(hostRuns(), host!.output()).toBe(true);
    expect(existsSync(copy.ran)).toBe(false);
    expect(digest(copy.program)).toBe(digest(hostPath()));
    expect(endpoint.requested).toContain("GET /files/quib-0.3.1 application/octet-stream");

    await clickOn(`button[aria-label="Hang up the call with ${bo.username}"]`);
    await waitFor(
      () => pageValue<boolean>(a, `document.body.textContent.includes("Not in voice")`),
      { what: "A out of the call" },
    );
    expect(await chooseUpdateEntry()).toEqual({
      label: "Restart to update",
      detail: "Quib 0.3.1 is ready.",
      disabled: false,
    });
    const exit = await Promise.race([host!.exited, sleep(20_000).then(() => null)]);
    expect(exit, host!.output()).toEqual({ code: 0, signal: null });
    await waitFor(() => existsSync(copy.ran), { what: "the new program to run" });
    expect(readFileSync(copy.program, "utf8")).toBe(standIn);
  });
});
