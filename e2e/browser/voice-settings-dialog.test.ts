// The voice settings dialog in Chromium against the real service, with a fake microphone that
// speaks in a loop: the microphone test meters it, Cancel stores nothing, Save stores the draft,
// and axe finds nothing serious on the dialog in either theme.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchCallBrowser, wavFile } from "../lib/callPage";
import { startService, type ServiceHandle } from "../lib/service";
import { padded, speech } from "../lib/sounds";
import { scan } from "./a11y-steps";
import { signInThroughScreen } from "./auth-steps";
import { register, type Account } from "./service-client";

const RATE = 48000;
let folder: string;
let service: ServiceHandle;
let browser: Browser;
let account: Account;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "quib-voice-dialog-"));
  const voice = join(folder, "speech.wav");
  writeFileSync(voice, wavFile(padded(speech("Testing, one, two, three.", RATE), RATE / 4), RATE));
  service = await startService();
  browser = await launchCallBrowser(voice);
  account = await register(service);
}, 120_000);

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
  await browser?.close();
  await service?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// A signed-in page in the theme; axe-core needs the page's script policy relaxed.
async function signedIn(theme: "dark" | "light"): Promise<Page> {
  const context = await browser.newContext({
    baseURL: service.origin,
    viewport: { width: 1200, height: 900 },
    bypassCSP: true,
  });
  contexts.push(context);
  await context.addInitScript((choice) => localStorage.setItem("quib.theme", choice), theme);
  const page = await context.newPage();
  await page.goto("/sign-in");
  await signInThroughScreen(page, account.username, account.password);
  await page.getByRole("navigation", { name: "Home" }).waitFor();
  return page;
}

async function openDialog(page: Page) {
  await page.getByRole("button", { name: /^Settings/ }).click();
  await page.getByRole("menuitem", { name: "Voice settings…" }).click();
  const dialog = page.getByRole("dialog", { name: "Voice settings" });
  await dialog.waitFor();
  return dialog;
}

const storedVoice = (page: Page) => page.evaluate(() => localStorage.getItem("quib.voice"));

describe("the voice settings dialog", () => {
  it("meters the microphone test; Cancel stores nothing and Save stores the draft", async () => {
    const page = await signedIn("dark");
    const dialog = await openDialog(page);
    await dialog.getByRole("button", { name: "Test microphone" }).click();
    await dialog.getByRole("button", { name: "Stop test" }).waitFor();
    await dialog.getByText("Speak to see the level. Nobody hears the test.").waitFor();
    await dialog
      .locator(".bar-meter[data-kind='test'] .bar-meter-bar[data-on]")
      .first()
      .waitFor({ timeout: 15_000 });
    await dialog.getByRole("button", { name: "Stop test" }).click();
    await dialog.getByText("Nobody hears the test, also during a call.").waitFor();
    expect(await dialog.locator(".bar-meter-bar[data-on]").count()).toBe(0);
    // Allowed now: the webview names the microphones.
    const microphone = dialog.getByRole("combobox", { name: "Microphone" });
    await expect
      .poll(() => microphone.locator("option").first().textContent())
      .toMatch(/^System default \(.+\)$/);

    const before = await storedVoice(page);
    await dialog.getByRole("radio", { name: "Voice activation" }).check();
    await dialog.getByRole("switch", { name: "Echo cancellation" }).click();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await storedVoice(page)).toBe(before);

    const again = await openDialog(page);
    expect(await again.getByRole("radio", { name: "Push-to-talk" }).isChecked()).toBe(true);
    await again.getByRole("radio", { name: "Voice activation" }).check();
    await again.getByRole("button", { name: "Save" }).click();
    await again.waitFor({ state: "detached" });
    expect(JSON.parse((await storedVoice(page))!)).toMatchObject({
      inputMode: "voice-activation",
      echoCancellation: true,
    });
  });

  it.each(["dark", "light"] as const)(
    "has no serious accessibility finding in the %s theme",
    async (theme) => {
      const page = await signedIn(theme);
      const dialog = await openDialog(page);
      expect(await scan(page)).toEqual([]);
      // The other input mode shows the activation level in place of the key field.
      await dialog.getByRole("radio", { name: "Voice activation" }).check();
      await dialog.getByRole("slider", { name: "Activation level" }).waitFor();
      expect(await scan(page)).toEqual([]);
    },
  );
});
