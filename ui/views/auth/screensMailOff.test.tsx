// @vitest-environment jsdom
// A service that sends no mail: nothing that depends on mail is offered.
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { loadFeatures } from "../../core/features";
import { fakeService } from "../../test/fakeService";
import { ForgotPasswordScreen, RegisterScreen, SignInScreen } from ".";

const service = fakeService({ email: false });

beforeAll(async () => {
  vi.stubGlobal("fetch", service.fetch);
  await loadFeatures();
});
afterAll(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function show(path: string) {
  cleanup();
  const router = createMemoryRouter(
    [
      { path: "/sign-in", element: <SignInScreen /> },
      { path: "/register", element: <RegisterScreen /> },
      { path: "/forgot-password", element: <ForgotPasswordScreen /> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
}

describe("without mail", () => {
  it("sign-in offers no password reset", () => {
    show("/sign-in");
    expect(screen.queryByRole("link", { name: "Forgot password?" })).toBeNull();
  });

  it("registration has no address field and says passwords cannot be reset", async () => {
    show("/register");
    expect(screen.queryByLabelText("Email address (optional)")).toBeNull();
    expect(
      screen.getByText(
        "Quib cannot reset passwords on this server, so keep yours somewhere safe, such as a password manager.",
      ),
    ).toBeTruthy();
    const user = userEvent.setup();
    await user.type(screen.getByLabelText("Username"), "ana");
    await user.type(screen.getByLabelText("Password"), "password1");
    await user.type(screen.getByLabelText("Repeat password"), "password1");
    service.answer("POST /api/account", new Promise<never>(() => {}));
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(service.sent()).toEqual([
      {
        line: "POST /api/account",
        body: { username: "ana", password: "password1", transport: "cookie" },
      },
    ]);
  });

  it("forgot password shows only its lead", () => {
    show("/forgot-password");
    expect(screen.getByRole("heading", { name: "Forgot your password?" })).toBeTruthy();
    expect(screen.getByText("Quib cannot reset passwords on this server.")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("asked the service once for all three screens", () => {
    expect(service.requests.filter((r) => r.line === "GET /api/features")).toHaveLength(1);
  });
});
