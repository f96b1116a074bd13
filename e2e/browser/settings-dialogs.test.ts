// The account dialogs of the settings menu in Chromium against the real service: a picture that
// the other user sees, an e-mail address changed through the mailed link and removed again, the
// data download, and account deletion refused while the user is a channel's only admin.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath } from "../lib/chromium";
import { useBrowserWithService } from "../lib/fixtures";
import { scan } from "./a11y-steps";
import { signedInPage as openSignedIn } from "./auth-steps";
import { channelWith, ok, register, type Account } from "./service-client";

const ui = useBrowserWithService();
const contexts: BrowserContext[] = [];
const files = mkdtempSync(join(tmpdir(), "quib-settings-"));

afterAll(async () => {
  await Promise.all(contexts.map((context) => context.close()));
});

async function signedInPage(account: Account, theme: "dark" | "light" = "dark"): Promise<Page> {
  const page = await openSignedIn(ui.browser, ui.service.origin, account, {
    theme,
    context: { acceptDownloads: true },
  });
  contexts.push(page.context());
  return page;
}

async function openFromMenu(page: Page, entry: string, title: string) {
  await page.getByRole("button", { name: /^Settings/ }).click();
  await page.getByRole("menuitem", { name: entry }).click();
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.waitFor();
  return dialog;
}

// The status line is for screen readers only: present, not drawn.
const statusSays = (dialog: ReturnType<Page["getByRole"]>, text: string) =>
  dialog.locator("[role=status]", { hasText: text }).waitFor({ state: "attached" });

let ana: Account;
let bo: Account;

beforeAll(async () => {
  [ana, bo] = [await register(ui.service), await register(ui.service)];
});

describe("the account dialogs", () => {
  it("saves a picture that the other member sees", async () => {
    const channel = await channelWith(ui.service, ana, [bo], "Picture club");
    const picture = join(files, "me.png");
    execFileSync("convert", ["-size", "120x80", "xc:#d5573a", picture]);
    const other = await signedInPage(bo);
    await other.goto(`${ui.service.origin}/channels/${channel.id}`);
    await other.getByRole("complementary").getByText(ana.username).first().waitFor();

    const page = await signedInPage(ana);
    const dialog = await openFromMenu(page, "Edit profile…", "Profile");
    const [chooser] = await Promise.all([
      page.waitForEvent("filechooser"),
      dialog.getByRole("button", { name: "Upload picture" }).click(),
    ]);
    await chooser.setFiles(picture);
    await statusSays(dialog, "Picture saved.");
    await dialog.getByRole("button", { name: "Change picture" }).waitFor();
    await other.locator(`img[src*="/api/avatars/"]`).first().waitFor();
    const source = await other.locator(`img[src*="/api/avatars/"]`).first().getAttribute("src");
    expect(source).toMatch(
      new RegExp(`^${ui.service.origin}/api/avatars/[a-z2-7]{26}\\.(png|jpg)$`),
    );
  });

  it("changes the address through the mailed link and removes it again", async () => {
    const page = await signedInPage(ana);
    const dialog = await openFromMenu(page, "Email address…", "Email address");
    const address = `${ana.username}@example.org`;
    await dialog.getByLabel("Email address").fill(address);
    await dialog.getByLabel("Your password").fill(ana.password);
    await dialog.getByRole("button", { name: "Send link" }).click();
    await statusSays(dialog, `A link is on its way to ${address}.`);
    await dialog.getByText("Waiting for confirmation").waitFor();

    const mail = await ui.service.waitForMail((mail) => mail.to.includes(address), 10_000);
    const link = mail.links.find((each) => each.includes("/confirm-email#"))!;
    await ok(ui.service, "POST", "/api/account/email/confirm", {
      body: { token: new URL(link).hash.slice(1) },
    });
    // The open dialog follows the service's event.
    await dialog.getByText("Confirmed. It can reset your password.").waitFor();
    expect(await dialog.getByText(address, { exact: true }).count()).toBe(1);

    await dialog.getByRole("button", { name: "Remove" }).click();
    await dialog.getByLabel("Your password").fill("not the password");
    await dialog.getByRole("button", { name: "Remove address" }).click();
    await dialog.getByText("Wrong password.").waitFor();
    expect(await dialog.getByLabel("Your password").inputValue()).toBe("");
    await dialog.getByLabel("Your password").fill(ana.password);
    await dialog.getByRole("button", { name: "Remove address" }).click();
    await statusSays(dialog, "Your address is removed.");
    expect(await ok(ui.service, "GET", "/api/account/email", { token: ana.token })).toMatchObject({
      address: null,
    });
  });

  it("downloads the data with the user's own messages", async () => {
    const { channel } = await ok(ui.service, "POST", "/api/channels", {
      token: ana.token,
      body: { name: "Diary" },
    });
    const { room } = await ok(ui.service, "POST", `/api/channels/${channel.id}/rooms`, {
      token: ana.token,
      body: { name: "notes", kind: "text" },
    });
    const text = `remember the milk ${Date.now()}`;
    await ok(ui.service, "POST", `/api/channels/${channel.id}/rooms/${room.id}/messages`, {
      token: ana.token,
      body: { text, nonce: crypto.randomUUID() },
    });
    const page = await signedInPage(ana);
    const dialog = await openFromMenu(page, "Your data…", "Your data");
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      dialog.getByRole("button", { name: "Download" }).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`quib-data-${ana.username}.json`);
    const saved = join(files, download.suggestedFilename());
    await download.saveAs(saved);
    const data = readFileSync(saved, "utf8");
    expect(() => JSON.parse(data)).not.toThrow();
    expect(data).toContain(JSON.stringify(text));
    await statusSays(dialog, "Your file is downloaded.");
  });

  it("deletes the account only after another member is made admin", async () => {
    const cy = await register(ui.service);
    const channel = await channelWith(ui.service, cy, [bo], "Handover");
    const page = await signedInPage(cy);
    const dialog = await openFromMenu(page, "Delete account…", "Delete account");
    await dialog.getByLabel("Your password").fill(cy.password);
    await dialog.getByRole("button", { name: "Delete account" }).click();
    await dialog
      .getByText(
        "You are the only admin of this channel, which others are in. Make another member an admin, or delete the channel, first:",
      )
      .waitFor();
    expect(await dialog.getByRole("link", { name: "Handover" }).getAttribute("href")).toBe(
      `/channels/${channel.id}`,
    );
    expect(await page.getByRole("button", { name: /^Settings/ }).count()).toBe(1);

    await ok(ui.service, "PATCH", `/api/channels/${channel.id}/members/${bo.userId}`, {
      token: cy.token,
      body: { role: "admin" },
    });
    await dialog.getByRole("button", { name: "Delete account" }).click();
    await page.getByText("Your account is deleted.").waitFor();
    const gone = await fetch(`${ui.service.origin}/api/session`, {
      headers: { authorization: `Bearer ${cy.token}` },
    });
    expect(gone.status).toBe(401);
  });
});

describe.each(["dark", "light"] as const)("in the %s theme", (theme) => {
  it("axe finds nothing serious on any account dialog", async () => {
    const page = await signedInPage(bo, theme);
    for (const [entry, title] of [
      ["Edit profile…", "Profile"],
      ["Email address…", "Email address"],
      ["Your data…", "Your data"],
      ["Delete account…", "Delete account"],
    ] as const) {
      const dialog = await openFromMenu(page, entry, title);
      // Each dialog with a failure shown, as it looks at its busiest.
      if (title === "Delete account" || title === "Email address") {
        const submit = title === "Delete account" ? "Delete account" : "Send link";
        await dialog.getByRole("button", { name: submit }).click();
        await dialog.getByText("Enter your password.").waitFor();
      }
      const shot = title.toLowerCase().replaceAll(" ", "-");
      await page.screenshot({ path: artifactPath(`settings-${shot}-dialog-${theme}.png`) });
      expect(await scan(page), title).toEqual([]);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
  });
});
