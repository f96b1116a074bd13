import type { BrowserContext, Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { useBrowserWithService } from "../lib/fixtures";
import { scan } from "./a11y-steps";

const token = "A".repeat(21) + "_" + "b".repeat(20) + "-";

const ui = useBrowserWithService();
let signedInState: Awaited<ReturnType<BrowserContext["storageState"]>>;

async function withPage(
  theme: "dark" | "light",
  signedIn: boolean,
  run: (page: Page) => Promise<void>,
  viewport = { width: 1200, height: 800 },
) {
  // The page's content security policy would refuse the injected axe-core script.
  const context = await ui.browser.newContext({
    viewport,
    bypassCSP: true,
    storageState: signedIn ? signedInState : undefined,
  });
  await context.addInitScript((choice) => localStorage.setItem("quib.theme", choice), theme);
  try {
    await run(await context.newPage());
  } finally {
    await context.close();
  }
}

beforeAll(async () => {
  const context = await ui.browser.newContext();
  const page = await context.newPage();
  await page.goto(`${ui.service.origin}/register`);
  await page.getByLabel("Username").fill(`axe${Date.now() % 1_000_000}`);
  await page.getByLabel("Password", { exact: true }).fill("a long enough secret");
  await page.getByLabel("Repeat password").fill("a long enough secret");
  await page.getByRole("button", { name: "Create account" }).click();
  await page.waitForURL((url) => url.pathname === "/friends");
  signedInState = await context.storageState();
  await context.close();
});

// Each screen: where it is, whether signed in, and what to do there before the scan.
const screens: {
  name: string;
  path: string;
  signedIn: boolean;
  heading: string;
  narrow?: boolean;
  prepare?: (page: Page) => Promise<void>;
}[] = [
  { name: "sign in", path: "/sign-in", signedIn: false, heading: "Sign in" },
  {
    name: "sign in with errors",
    path: "/sign-in",
    signedIn: false,
    heading: "Sign in",
    prepare: async (page) => {
      await page.getByRole("button", { name: "Sign in" }).click();
      await page.getByText("Enter your username.").waitFor();
    },
  },
  { name: "registration", path: "/register", signedIn: false, heading: "Create an account" },
  {
    name: "forgot password",
    path: "/forgot-password",
    signedIn: false,
    heading: "Forgot your password?",
  },
  {
    name: "reset link broken",
    path: "/reset-password",
    signedIn: false,
    heading: "This link does not work",
  },
  {
    name: "new password",
    path: `/reset-password#${token}`,
    signedIn: false,
    heading: "Choose a new password",
  },
  {
    name: "confirm e-mail",
    path: `/confirm-email#${token}`,
    signedIn: false,
    heading: "Confirm your email address",
  },
  { name: "privacy page", path: "/privacy", signedIn: false, heading: "Privacy policy" },
  {
    name: "out of reach",
    path: "/sign-in",
    signedIn: false,
    heading: "Quib is out of reach",
    prepare: async (page) => {
      await page.route("**/api/session", (route) => route.abort());
      await page.reload();
    },
  },
  { name: "friends", path: "/friends", signedIn: true, heading: "Friends" },
  { name: "not found", path: "/no/such/place", signedIn: true, heading: "Not found" },
  { name: "missing channel", path: "/channels/none", signedIn: true, heading: "Not found" },
  {
    name: "settings menu",
    path: "/friends",
    signedIn: true,
    heading: "Friends",
    prepare: async (page) => {
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await page.getByRole("menu").waitFor();
    },
  },
  {
    name: "drawer",
    path: "/friends",
    signedIn: true,
    heading: "Home",
    narrow: true,
    prepare: async (page) => {
      await page.getByRole("button", { name: "Open channels and rooms" }).click();
      await page.getByRole("navigation", { name: "Home" }).waitFor();
    },
  },
];

describe.each(["dark", "light"] as const)("%s theme", (theme) => {
  it.each(screens)("$name has no serious or critical findings", async (screen) => {
    const viewport = screen.narrow ? { width: 600, height: 800 } : undefined;
    await withPage(
      theme,
      screen.signedIn,
      async (page) => {
        await page.goto(`${ui.service.origin}${screen.path}`);
        await screen.prepare?.(page);
        await page.getByRole("heading", { name: screen.heading, exact: true }).first().waitFor();
        const applied = await page.evaluate(() => document.documentElement.dataset.theme);
        expect(applied).toBe(theme);
        expect(await scan(page)).toEqual([]);
      },
      viewport,
    );
  });
});
