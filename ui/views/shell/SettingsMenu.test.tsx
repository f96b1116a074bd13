// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { checkForUpdate, holdUpdates } from "../../core/updates";
import { fakeBridge, installHost } from "../../test/fakeHost";
import { VoiceSessionProvider } from "../../voice/session/VoiceSessionProvider";
import { SettingsMenu } from "./SettingsMenu";

// The program's update store against a fake host whose update commands the test answers one by
// one. The store lives as long as the page, so the steps below follow each other.
const waiting: Array<{ resolve(value: unknown): void; reject(error: unknown): void }> = [];
const waitForTest = () => new Promise((resolve, reject) => waiting.push({ resolve, reject }));
const host = fakeBridge({ check_for_update: waitForTest, install_update: waitForTest });

beforeAll(() => {
  installHost(host.bridge);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterAll(() => {
  installHost(undefined);
  vi.restoreAllMocks();
});

afterEach(cleanup);

async function answer(result: { ok: unknown } | { error: unknown }) {
  const next = waiting.shift()!;
  await act(async () => {
    if ("ok" in result) next.resolve(result.ok);
    else next.reject(result.error);
  });
}

function showMenu() {
  render(
    <MemoryRouter>
      <VoiceSessionProvider>
        <SettingsMenu />
      </VoiceSessionProvider>
    </MemoryRouter>,
  );
}

// Choosing an entry closes the menu; this opens it again.
function openMenu() {
  if (screen.queryByRole("menu")) return;
  fireEvent.click(screen.getByRole("button", { name: /^Settings/ }));
}

// The update entry as label, detail and whether it can be chosen; null when it is not shown.
function updateEntry() {
  const item = screen.queryAllByRole("menuitem").find((element) => {
    return element.querySelector("svg") && /updat/i.test(element.textContent ?? "");
  });
  if (!item) return null;
  const [label, detail] = [...item.querySelectorAll(".kit-menu__text > span")].map(
    (part) => part.textContent,
  );
  return { label, detail: detail ?? null, enabled: item.getAttribute("aria-disabled") !== "true" };
}

function choose(label: string) {
  fireEvent.click(screen.getByRole("menuitem", { name: new RegExp(`^${label}`) }));
}

describe("the update entry", () => {
  it("follows the update state and offers what fits it", async () => {
    const entry = (label: string, detail: string | null, enabled: boolean) => ({
      label,
      detail,
      enabled,
    });
    showMenu();
    openMenu();
    expect(updateEntry()).toEqual(entry("Check for updates", null, true));

    choose("Check for updates");
    openMenu();
    const updateCalls = () => host.calls.filter((call) => call.name.includes("update"));
    expect(updateCalls().map((call) => call.name)).toEqual(["check_for_update"]);
    expect(updateEntry()).toEqual(entry("Checking for updates…", null, false));
    choose("Checking for updates…");
    expect(updateCalls()).toHaveLength(1);

    await answer({ error: "Connection refused" });
    expect(updateEntry()).toEqual(entry("Check for updates", "The last check failed.", true));

    choose("Check for updates");
    await answer({ ok: { status: "up-to-date" } });
    openMenu();
    expect(updateEntry()).toEqual(entry("Check for updates", "Quib is up to date.", true));
    expect(screen.getByRole("button", { name: "Settings" })).toBeTruthy();

    choose("Check for updates");
    await answer({ ok: { status: "ready", version: "0.3.1" } });
    openMenu();
    expect(updateEntry()).toEqual(entry("Restart to update", "Quib 0.3.1 is ready.", true));
    const trigger = screen.getByRole("button", { name: "Settings, update ready" });
    expect(trigger.querySelector(".kit-icon-button__dot")).not.toBeNull();

    // A call holds the install: the entry says so and cannot be chosen.
    const release = holdUpdates();
    await act(async () => {});
    expect(updateEntry()).toEqual(
      entry("Restart to update", "Quib 0.3.1 is ready. Not during a call.", false),
    );
    choose("Restart to update");
    expect(updateCalls()).toHaveLength(3);
    act(() => release());

    openMenu();
    choose("Restart to update");
    openMenu();
    expect(host.calls.map((call) => call.name).at(-1)).toBe("install_update");
    expect(updateEntry()).toEqual(entry("Updating…", "Quib restarts by itself.", false));
    expect(
      screen.getByRole("button", { name: "Settings" }).querySelector(".kit-icon-button__dot"),
    ).toBeNull();

    await answer({ error: "the update could not replace /opt/quib/quib" });
    expect(updateEntry()).toEqual(
      entry("Restart to update", "Quib 0.3.1 did not install. Try again.", true),
    );

    // A build without updates: the entry goes, and with it its separator.
    const separators = screen.getAllByRole("separator").length;
    act(() => checkForUpdate());
    await answer({ ok: { status: "off" } });
    expect(updateEntry()).toBeNull();
    expect(screen.getAllByRole("separator")).toHaveLength(separators - 1);
  });
});
