// Steps through the signed-out screens that several browser tests share.
import type { ServiceHandle } from "../lib/service";
import type { Browser, BrowserContextOptions, Page } from "playwright-core";

let counter = 0;

// Usernames that are new in every run of the service.
export function uniqueName(prefix: string): string {
  counter += 1;
  return `${prefix}_${Date.now().toString(36)}${counter}`;
}

export function path(url: URL): string {
  return url.pathname + url.search + url.hash;
}

export async function signInThroughScreen(page: Page, username: string, password: string) {
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

export async function registerThroughScreen(
  page: Page,
  username: string,
  password: string,
  email = "",
) {
  await page.getByRole("heading", { name: "Create an account" }).waitFor();
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByLabel("Repeat password").fill(password);
  if (email !== "") await page.getByLabel("Email address (optional)").fill(email);
  await page.getByRole("button", { name: "Create account" }).click();
}

// An account made straight through the API, for tests about what comes after registering.
export async function registerByApi(origin: string, username: string, password: string) {
  const response = await fetch(`${origin}/api/account`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username, password, transport: "bearer" }),
  });
  if (!response.ok) throw new Error(`registering ${username} failed: ${response.status}`);
}

// The link of a kind in a mail to an address, waiting for the mail to arrive.
export async function linkInMail(
  service: ServiceHandle,
  address: string,
  kind: "/reset-password#" | "/confirm-email#",
): Promise<string> {
  const form = new RegExp(`^${service.origin}${kind}[A-Za-z0-9_-]{43}$`);
  const ofKind = (link: string) => form.test(link);
  const mail = await service.waitForMail(
    (mail) => mail.to.includes(address) && mail.links.some(ofKind),
    10_000,
  );
  return mail.links.find(ofKind)!;
}

// A page of the app signed in as the account, on the friends view, in the theme. The context's
// content security policy is bypassed so that tests may inject axe-core.
export async function signedInPage(
  browser: Browser,
  origin: string,
  account: { username: string; password: string },
  options: { theme?: "dark" | "light"; context?: BrowserContextOptions } = {},
): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 1200, height: 800 },
    bypassCSP: true,
    ...options.context,
  });
  await context.addInitScript(
    (choice) => localStorage.setItem("quib.theme", choice),
    options.theme ?? "dark",
  );
  const page = await context.newPage();
  await page.goto(`${origin}/sign-in`);
  await signInThroughScreen(page, account.username, account.password);
  await page.waitForURL((url) => url.pathname === "/friends");
  return page;
}
