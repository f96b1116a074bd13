// Push-to-talk in the real desktop host: A's Quib, with a fake microphone that speaks, is in a
// voice room with B, a Chromium user of the call page on the same service and LiveKit. B's level
// tells whether A transmits: while another program has the focus the held key talks; while A types
// in Quib's composer the key types instead; a bound mouse button talks while A types.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { channelWith, ok, register, type Account } from "../browser/service-client";
import {
  buildCallPage,
  hostMicrophone,
  launchCallBrowser,
  loudestReceived,
  microphoneRecordings,
  openSignedInCallPage,
} from "../lib/callPage";
import type { DevToolsPage } from "../lib/devtools";
import {
  focusWindow,
  keyDown,
  keyUp,
  mainWindow,
  mouseDown,
  mouseUp,
  movePointer,
  startHost,
  startKeyWindow,
  waitFor,
  screenSize,
  type HostProcess,
  type KeyWindow,
} from "../lib/host";
import { expectHeard } from "../lib/hearing";
import {
  followLink,
  joinVoiceRoom,
  pageValue,
  restartWithVoiceSettings,
  shown,
  signInThroughScreen,
} from "../lib/hostSteps";
import { startService, type ServiceHandle } from "../lib/service";

let service: ServiceHandle;
let folder: string;
let host: HostProcess | undefined;
let browser: Browser | undefined;
let keys: KeyWindow | undefined;
let a: DevToolsPage;
let b: Page;
const paths = { voice: "", text: "" };

beforeAll(async () => {
  service = await startService({ livekit: true, ui: await buildCallPage() });
  const [ana, bo]: Account[] = [await register(service), await register(service)];
  const channel = await channelWith(service, ana!, [bo!], "Studio");
  const room = async (kind: string, name: string) =>
    (
      await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
        token: ana!.token,
        body: { kind, name },
      })
    ).room.id as string;
  const voiceRoom = await room("voice", "Lounge");
  paths.voice = `/channels/${channel.id}/voice/${voiceRoom}`;
  paths.text = `/channels/${channel.id}/text/${await room("text", "chat")}`;

  folder = mkdtempSync(join(tmpdir(), "quib-ptt-"));
  const recordings = microphoneRecordings(
    folder,
    "Can you hear me? I am talking while the game has the focus, one two three.",
  );

  // B is in the room first, through the call page with the service's credential.
  browser = await launchCallBrowser(recordings.silent);
  b = await openSignedInCallPage(browser, service, bo!);
  await b.evaluate(
    ([channelId, roomId]) =>
      window.quibCall.joinRoom(channelId, roomId, { suppression: "basic", blocked: [] }),
    [channel.id, voiceRoom] as const,
  );

  host = await startHost({
    env: {
      QUIB_TEST_SERVICE_ORIGIN: service.origin,
      QUIB_TEST_MEDIA_ORIGIN: service.livekit!.url,
      ...hostMicrophone(recordings.speaking),
    },
  });
  await waitFor(() => mainWindow(), { what: "the main window" });
  a = await host.page();
  // The settings are there before the UI starts, as an earlier run of Quib left them.
  await restartWithVoiceSettings(a, { inputMode: "push-to-talk", pushToTalkKey: "KeyV" });
  await signInThroughScreen(a, ana!.username, ana!.password);
  await joinVoiceRoom(a, channel.id, paths.voice);
  await waitFor(
    async () => (await b.evaluate(() => window.quibCall.report())).elements.length === 1,
    { what: "B to receive A" },
  );
  keys = await startKeyWindow();
}, 180_000);

afterAll(async () => {
  keys?.stop();
  await host?.stop();
  await browser?.close();
  await service?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const composer = ".conv-composer textarea";

// Quib's window with the keyboard focus, the given element of its page focused (or none).
async function focusInQuib(selector: string | null) {
  focusWindow(mainWindow()!.id);
  await a.evaluate(
    selector
      ? `document.querySelector(${JSON.stringify(selector)}).focus()`
      : `document.activeElement?.blur()`,
  );
  const focus = await pageValue<{ page: boolean; typing: boolean }>(
    a,
    `({ page: document.hasFocus(), typing: document.activeElement?.tagName === "TEXTAREA" })`,
  );
  expect(focus).toEqual({ page: true, typing: selector !== null });
}

async function openTextRoom() {
  await followLink(a, paths.text);
  await waitFor(() => pageValue<boolean>(a, `!document.querySelector("${composer}").disabled`), {
    what: "the composer",
  });
}

describe("push-to-talk in the desktop host", () => {
  it("transmits while the key is held with another program focused, and stops on release", async () => {
    keys!.focus();
    expect(await loudestReceived(b)).toBeLessThan(-80);
    await expectHeard(
      b,
      true,
      () => keyDown("v"),
      () => keyUp("v"),
    );
    expect(keys!.events().some((event) => event.kind === "press")).toBe(true);
  });

  it("types the key into the composer and sends nothing, and talks once no field has the focus", async () => {
    await openTextRoom();
    await focusInQuib(composer);
    await expectHeard(
      b,
      false,
      () => keyDown("v"),
      () => keyUp("v"),
    );
    // Held past the auto-repeat delay, so one or more.
    expect(await pageValue<string>(a, `document.querySelector("${composer}").value`)).toMatch(
      /^v+$/,
    );

    await focusInQuib(null);
    await expectHeard(
      b,
      true,
      () => keyDown("v"),
      () => keyUp("v"),
    );
  });

  it("talks with the middle mouse button bound through the key dialog, while the composer has the focus", async () => {
    await a.evaluate(
      `document.querySelector('button[aria-label="Push-to-talk key V. Change key"]').click()`,
    );
    const capture = ".ptt-capture__button";
    const quib = mainWindow()!;
    await waitFor(() => shown(a, capture), { what: "the key dialog" });
    // A real middle click on the capture area, through the window system.
    const box = await pageValue<{ x: number; y: number }>(
      a,
      `(() => { const box = document.querySelector("${capture}").getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2 }; })()`,
    );
    movePointer(quib.x + Math.round(box.x), quib.y + Math.round(box.y));
    mouseDown(2);
    mouseUp(2);
    await waitFor(
      () => shown(a, `button[aria-label="Push-to-talk key Mouse Middle. Change key"]`),
      {
        what: "the new binding in the dock",
      },
    );
    expect(
      await pageValue<string>(a, `JSON.parse(localStorage.getItem("quib.voice")).pushToTalkKey`),
    ).toBe("MouseMiddle");

    await openTextRoom();
    await focusInQuib(composer);
    // Over no window of Quib's, so the press goes to nobody but the host's watch.
    const screen = screenSize();
    const outside = { x: screen.width - 5, y: screen.height - 5 };
    expect(outside.x > quib.x + quib.width || outside.y > quib.y + quib.height).toBe(true);
    movePointer(outside.x, outside.y);
    await expectHeard(
      b,
      true,
      () => mouseDown(2),
      () => mouseUp(2),
    );
    expect(await pageValue<boolean>(a, `document.activeElement?.tagName === "TEXTAREA"`)).toBe(
      true,
    );
  });
});
