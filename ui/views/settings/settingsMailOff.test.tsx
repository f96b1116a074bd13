// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { fakeService } from "../../test/fakeService";
import { reachSession } from "../../test/session";
import { VoiceSessionProvider } from "../../voice/session/VoiceSessionProvider";
import { SettingsMenu } from "../shell/SettingsMenu";

// The service's features are asked once per program run, so a service without mail has a file
// of its own.
const service = fakeService({ email: false });

beforeAll(async () => {
  vi.stubGlobal("fetch", service.fetch);
  await reachSession(service, {
    status: "signed-in",
    user: { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false },
  });
});

afterAll(() => {
  cleanup();
  vi.unstubAllGlobals();
});

it("leaves the e-mail entry out while the service sends no mail", async () => {
  render(
    <MemoryRouter>
      <VoiceSessionProvider>
        <SettingsMenu />
      </VoiceSessionProvider>
    </MemoryRouter>,
  );
  await waitFor(() => expect(service.requests.map((r) => r.line)).toContain("GET /api/features"));
  fireEvent.click(screen.getByRole("button", { name: /^Settings/ }));
  const labels = within(screen.getByRole("menu"))
    .getAllByRole("menuitem")
    .map((item) => item.textContent);
  expect(labels).toContain("Your data…");
  expect(labels).not.toContain("Email address…");
  expect(screen.getByText("ada", { selector: ".kit-menu__ellipsis" })).toBeTruthy();
});
