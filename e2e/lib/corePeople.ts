// The set-up of a test file whose people each sign up in a core page of their own, in one
// Chromium, against one service started for the file.
import { afterAll, afterEach, beforeAll } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./chromium";
import { buildCorePage, registeredCorePage } from "./corePage";
import { startService, type ServiceHandle } from "./service";

export interface Person {
  context: BrowserContext;
  page: Page;
  id: string;
  username: string;
}

// Registers the file's hooks; `prefix` starts every username, `flags` go to the service.
export function peopleInCorePages(prefix: string, flags: string[] = []) {
  let browser: Browser;
  let service: ServiceHandle;
  const contexts: BrowserContext[] = [];
  let accounts = 0;

  beforeAll(async () => {
    service = await startService({ ui: await buildCorePage(), flags });
    browser = await launchChromium();
  });

  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });

  afterAll(async () => {
    await browser?.close();
    await service?.dispose();
  });

  // A registered user in a page of their own, with the signed-in modules running.
  return async function signedIn(): Promise<Person> {
    const context = await browser.newContext();
    contexts.push(context);
    accounts += 1;
    const username = `${prefix}_${Date.now().toString(36)}_${accounts}`;
    const { page, id } = await registeredCorePage(context, service.origin, username);
    return { context, page, id, username };
  };
}
