// The voice session test page: the real voice session, the signed-in modules and the call engine,
// built by Vite with the UI's own configuration into a folder that the service serves as its UI,
// so that the page signs in on the service's own origin. Open it in `launchCallBrowser`'s Chromium.
import type { BrowserContext, Page } from "playwright-core";
import { buildTestPage } from "./pageBuild";
export type { SessionPage, SessionSnapshot } from "./session-page/entry";

let built: Promise<string> | null = null;

// Built once per test process; pass it as the service's `ui`.
export function buildSessionPage(): Promise<string> {
  built ??= buildTestPage("session-page");
  return built;
}

export async function openSessionPage(context: BrowserContext, origin: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => window.quibSession !== undefined);
  return page;
}
