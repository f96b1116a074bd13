// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeRequest } from "../test/fakeRequest";
import { createAccount, saveFile, soleAdminChannels } from "./account";
import { ApiError } from "./api";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const soleAdmin = (body: unknown) =>
  new ApiError(409, "sole_admin", "Hand over first.", null, body);

describe("account deletion", () => {
  it("signs out as deleted only after the service confirmed", async () => {
    const api = fakeRequest();
    const accountDeleted = vi.fn(async () => {});
    const account = createAccount({ request: api.request, accountDeleted });
    api.answer(
      "DELETE /api/account",
      soleAdmin({
        channels: [
          { id: "c1", name: "One" },
          { id: "c2", name: "Two" },
        ],
      }),
    );
    const failure = await account.deleteAccount("pw").catch((error: unknown) => error);
    expect(soleAdminChannels(failure)).toEqual([
      { id: "c1", name: "One" },
      { id: "c2", name: "Two" },
    ]);
    expect(accountDeleted).not.toHaveBeenCalled();
    api.answer("DELETE /api/account", undefined);
    await account.deleteAccount("pw");
    expect(api.calls.at(-1)).toEqual({ line: "DELETE /api/account", body: { password: "pw" } });
    expect(accountDeleted).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      what: "another refusal",
      failure: new ApiError(403, "wrong_password", "No.", null, {}),
      channels: null,
    },
    { what: "no ApiError", failure: new TypeError("Failed to fetch"), channels: null },
    { what: "no channel list", failure: soleAdmin({}), channels: [] },
    { what: "a list that is no list", failure: soleAdmin({ channels: "c1" }), channels: [] },
    { what: "a body that is no object", failure: soleAdmin(null), channels: [] },
    {
      what: "entries of other shapes",
      failure: soleAdmin({
        channels: [{ id: "c1" }, null, { id: 2, name: "x" }, { id: "c3", name: "Three" }],
      }),
      channels: [{ id: "c3", name: "Three" }],
    },
  ])("reads the sole-admin channels of $what", ({ failure, channels }) => {
    expect(soleAdminChannels(failure)).toEqual(channels);
  });
});

describe("data export", () => {
  it.each([
    { named: "quib-data-ana.json", saved: "quib-data-ana.json" },
    { named: null, saved: "quib-data.json" },
  ])("saves the download named $named as $saved", async ({ named, saved }) => {
    const blob = new Blob(["{}"], { type: "application/json" });
    const download = vi.fn(async () => ({ blob, fileName: named }));
    const saves: unknown[] = [];
    const account = createAccount({ download, saveFile: (...args) => saves.push(args) });
    await account.exportAccountData();
    expect(download).toHaveBeenCalledWith("/api/account/export");
    expect(saves).toEqual([[blob, saved]]);
  });

  it("clicks a download link once, removes it, and releases the address 60000 ms later", () => {
    vi.useFakeTimers();
    const revoked: string[] = [];
    vi.stubGlobal(
      "URL",
      class extends URL {
        static override createObjectURL = () => "blob:quib/1";
        static override revokeObjectURL = (address: string) => void revoked.push(address);
      },
    );
    const clicks: Array<{ href: string; download: string; attached: boolean }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicks.push({ href: this.href, download: this.download, attached: this.isConnected });
    });
    saveFile(new Blob(["{}"]), "quib-data.json");
    expect(clicks).toEqual([{ href: "blob:quib/1", download: "quib-data.json", attached: true }]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    vi.advanceTimersByTime(59999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(["blob:quib/1"]);
  });
});

describe("e-mail operations", () => {
  const record = { address: "a@b.example", pendingAddress: "new@b.example" };

  it.each([
    {
      what: "a new address",
      run: "change",
      line: "PUT /api/account/email",
      body: { address: "new@b.example", password: "pw" },
    },
    {
      what: "no address",
      run: "remove",
      line: "PUT /api/account/email",
      body: { address: "", password: "pw" },
    },
    {
      what: "the pending address cancelled",
      run: "cancel",
      line: "DELETE /api/account/email/pending",
      body: undefined,
    },
    {
      what: "the link again",
      run: "resend",
      line: "POST /api/account/email/pending/resend",
      body: undefined,
    },
  ] as const)(
    "asks for $what and gives the answered record, or null without one",
    async ({ run, line, body }) => {
      const api = fakeRequest();
      const account = createAccount({ request: api.request });
      const call = () =>
        ({
          change: () => account.changeEmail("new@b.example", "pw"),
          remove: () => account.removeEmail("pw"),
          cancel: () => account.cancelPendingEmail(),
          resend: () => account.resendEmailLink(),
        })[run]();
      api.answer(line, record);
      expect(await call()).toEqual(record);
      api.answer(line, undefined);
      expect(await call()).toBeNull();
      expect(api.calls).toEqual([
        { line, body },
        { line, body },
      ]);
    },
  );
});
