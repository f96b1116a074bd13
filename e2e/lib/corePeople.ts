// The set-up of a test file whose people each sign up in a core page of their own, in one
// Chromium, against one service started for the file.
import { afterAll, afterEach, beforeAll } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./chromium";
import { buildCorePage, openCorePage, registeredCorePage } from "./corePage";
import { startService, type ServiceHandle } from "./service";

// The password registeredCorePage gives every user.
export const corePagePassword = "correct horse battery";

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
  async function signedIn(): Promise<Person> {
    const context = await browser.newContext();
    contexts.push(context);
    accounts += 1;
    const username = `${prefix}_${Date.now().toString(36)}_${accounts}`;
    const { page, id } = await registeredCorePage(context, service.origin, username);
    return { context, page, id, username };
  }

  // The same user signed in on another device: a browser context of its own.
  async function otherDevice(person: Person): Promise<Person> {
    const context = await browser.newContext();
    contexts.push(context);
    const page = await openCorePage(context, service.origin);
    await page.evaluate(
      async ([name, password]) => {
        await window.quibCore.session.signIn(name!, password!);
        await window.quibCore.runUntilConnected();
      },
      [person.username, corePagePassword],
    );
    return { ...person, context, page };
  }

  return Object.assign(signedIn, { otherDevice });
}
