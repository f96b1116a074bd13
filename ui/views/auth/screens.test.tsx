// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountDeleted, restoreSession, sessionEnded, signIn } from "../../core/session";
import { ana, fakeService, refusal, validToken } from "../../test/fakeService";
import {
  ConfirmEmailScreen,
  ForgotPasswordScreen,
  NewPasswordScreen,
  RegisterScreen,
  SignInScreen,
} from ".";

let service = fakeService({ email: true });

beforeEach(() => {
  service = fakeService({ email: true });
  vi.stubGlobal("fetch", service.fetch);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function Landing() {
  const location = useLocation();
  return <p>Landed on {location.pathname + location.hash}</p>;
}

function show(path: string) {
  const router = createMemoryRouter(
    [
      { path: "/sign-in", element: <SignInScreen /> },
      { path: "/register", element: <RegisterScreen /> },
      { path: "/forgot-password", element: <ForgotPasswordScreen /> },
      { path: "/reset-password", element: <NewPasswordScreen /> },
      { path: "/confirm-email", element: <ConfirmEmailScreen /> },
      { path: "*", element: <Landing /> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return { user: userEvent.setup(), router };
}

describe("sign-in screen", () => {
  it.each([
    ["deleted", () => accountDeleted(), "Your account is deleted."],
    [
      "ended",
      async () => {
        service.answer("POST /api/session", { status: 200, body: { user: ana } });
        await signIn("ana", "password1");
        await sessionEnded();
      },
      "Your session has ended. Sign in again to continue.",
    ],
    [
      "none",
      () => {
        service.answer("GET /api/session", refusal(401, "unauthorized"));
        return restoreSession();
      },
      "Welcome back.",
    ],
  ])("leads with the reason for being signed out (%s)", async (_, reach, lead) => {
    await reach();
    show("/sign-in");
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeTruthy();
    expect(screen.getByText(lead)).toBeTruthy();
  });

  it("checks both fields at once and focuses the first failing one", async () => {
    const { user } = show("/sign-in");
    await user.type(screen.getByLabelText("Password"), "secret");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByText("Enter your username.")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("Username"));

    await user.type(screen.getByLabelText("Username"), "   ");
    await user.clear(screen.getByLabelText("Password"));
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByText("Enter your username.")).toBeTruthy();
    expect(screen.getByText("Enter your password.")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("Username"));
    expect(service.sent()).toEqual([]);
  });

  it("is busy while signing in and ignores a second submit", async () => {
    const { user } = show("/sign-in");
    service.answer("POST /api/session", new Promise<never>(() => {}));
    await user.type(screen.getByLabelText("Username"), "Ana");
    await user.type(screen.getByLabelText("Password"), "password1{Enter}");
    const busy = screen.getByRole("button", { name: "Signing in…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await user.type(screen.getByLabelText("Password"), "{Enter}");
    expect(service.sent()).toEqual([
      {
        line: "POST /api/session",
        body: { username: "Ana", password: "password1", transport: "cookie" },
      },
    ]);
  });

  it("tells other failures in the alert line and keeps what was typed", async () => {
    const { user } = show("/sign-in");
    service.answer("POST /api/session", "offline");
    await user.type(screen.getByLabelText("Username"), "ana");
    await user.type(screen.getByLabelText("Password"), "password1{Enter}");
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Quib could not be reached. Check your connection and try again.",
    );
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("password1");
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy();
  });

  it("offers the reset only while the service sends mail", async () => {
    show("/sign-in");
    expect(await screen.findByRole("link", { name: "Forgot password?" })).toBeTruthy();
  });

  it("passes the navigation state on to the other signed-out screens", async () => {
    const from = { pathname: "/invite", search: "", hash: "#CODE" };
    const router = createMemoryRouter(
      [
        { path: "/sign-in", element: <SignInScreen /> },
        { path: "/register", element: <RegisterScreen /> },
      ],
      { initialEntries: [{ pathname: "/sign-in", state: { from } }] },
    );
    render(<RouterProvider router={router} />);
    await userEvent.setup().click(screen.getByRole("link", { name: "Create an account" }));
    expect(router.state.location.pathname).toBe("/register");
    expect(router.state.location.state).toEqual({ from });
  });
});

describe("registration screen", () => {
  async function fill(user: ReturnType<typeof userEvent.setup>, values: Record<string, string>) {
    for (const [label, value] of Object.entries(values)) {
      const field = screen.getByLabelText(label);
      await user.clear(field);
      if (value !== "") await user.type(field, value);
    }
  }

  it("shows every rule's error at once, the first failing field focused", async () => {
    const { user } = show("/register");
    await screen.findByLabelText("Email address (optional)");
    await fill(user, {
      Username: "Ana",
      Password: "ANA",
      "Repeat password": "an",
      "Email address (optional)": "ana@",
    });
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(screen.queryByText("Choose a username.")).toBeNull();
    expect(screen.getByText("Use at least 8 characters.")).toBeTruthy();
    expect(screen.getByText("The passwords are not the same.")).toBeTruthy();
    expect(screen.getByText("Use an address such as alex@example.org.")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("Password"));
    expect(service.sent()).toEqual([]);
  });

  it("a taken username replaces every other error and takes the focus", async () => {
    const { user } = show("/register");
    await fill(user, { Username: "ana", Password: "password1", "Repeat password": "other" });
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(screen.getByText("The passwords are not the same.")).toBeTruthy();

    service.answer("POST /api/account", refusal(409, "username_taken"));
    await fill(user, { "Repeat password": "password1" });
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(await screen.findByText("That username is taken. Try another.")).toBeTruthy();
    expect(screen.queryByText("The passwords are not the same.")).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText("Username"));
  });

  it.each([
    ["invalid_username", "Username", "Use 3 to 32 characters: letters a to z, digits, _ and ."],
    ["invalid_password", "Password", "Quib does not accept this password. Try another."],
    ["invalid_email", "Email address (optional)", "Use an address such as alex@example.org."],
  ])("the refusal %s lands on its field", async (code, label, text) => {
    const { user } = show("/register");
    await screen.findByLabelText("Email address (optional)");
    await fill(user, {
      Username: "ana",
      Password: "password1",
      "Repeat password": "password1",
      "Email address (optional)": "ana@example.org",
    });
    service.answer("POST /api/account", refusal(400, code));
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText(label));
    expect(screen.queryByRole("alert")?.textContent ?? "").toBe("");
  });

  it.each([
    ["   ", { username: " Ana ", password: "password1", transport: "cookie" }],
    [
      "  Ana@Example.ORG ",
      { username: " Ana ", password: "password1", email: "Ana@Example.ORG", transport: "cookie" },
    ],
  ])("sends the address %j trimmed, and none when blank", async (address, body) => {
    const { user } = show("/register");
    await screen.findByLabelText("Email address (optional)");
    await fill(user, {
      Username: " Ana ",
      Password: "password1",
      "Repeat password": "password1",
      "Email address (optional)": address,
    });
    service.answer("POST /api/account", new Promise<never>(() => {}));
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(screen.getByRole("button", { name: "Creating account…" })).toBeTruthy();
    expect(service.sent()).toEqual([{ line: "POST /api/account", body }]);
  });

  it("speaks of mail reset only while the service sends mail", async () => {
    show("/register");
    expect(
      await screen.findByText(
        /^Without a confirmed email address, Quib cannot reset your password/,
      ),
    ).toBeTruthy();
    expect(screen.getByRole("link", { name: "privacy policy" }).getAttribute("href")).toBe(
      "/privacy",
    );
  });
});

describe("forgot-password screen", () => {
  it("sends the address as typed and then says the same whatever the answer", async () => {
    const { user } = show("/forgot-password");
    const field = await screen.findByLabelText("Email address");
    expect(document.activeElement).toBe(field);
    await user.click(screen.getByRole("button", { name: "Send link" }));
    expect(screen.getByText("Enter an email address.")).toBeTruthy();

    service.answer("POST /api/password-resets", { status: 204 });
    await user.type(field, "Ana@Example.ORG");
    await user.click(screen.getByRole("button", { name: "Send link" }));
    expect(await screen.findByRole("heading", { name: "Check your email" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toMatch(/^If an account has confirmed that/);
    expect(document.activeElement).toBe(screen.getByRole("link", { name: "Back to sign in" }));
    expect(service.sent()).toEqual([
      { line: "POST /api/password-resets", body: { address: "Ana@Example.ORG" } },
    ]);
  });

  it.each([
    [refusal(400, "invalid_email"), "Use an address such as alex@example.org.", "field"],
    [
      { status: 429, body: { error: "rate_limited", message: "Slow down." } },
      "Too many attempts. Try again later.",
      "alert",
    ],
  ] as const)("maps a refusal to its place (%#)", async (answer, text, place) => {
    const { user } = show("/forgot-password");
    service.answer("POST /api/password-resets", answer);
    await user.type(await screen.findByLabelText("Email address"), "ana@example.org{Enter}");
    expect(await screen.findByText(text)).toBeTruthy();
    if (place === "alert") expect(screen.getByRole("alert").textContent).toBe(text);
    else expect(document.activeElement).toBe(screen.getByLabelText("Email address"));
    expect(screen.getByRole("button", { name: "Send link" })).toBeTruthy();
  });
});

describe("new-password page", () => {
  it.each([
    ["42 characters", "#" + validToken.slice(1)],
    ["44 characters", "#" + validToken + "A"],
    ["a character outside the alphabet", "#" + validToken.slice(1) + "="],
    ["no fragment", ""],
  ])("a token of %s does not work, without asking the service", async (_, hash) => {
    show(`/reset-password${hash}`);
    expect(screen.getByRole("heading", { name: "This link does not work" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Ask for a new link" }).getAttribute("href")).toBe(
      "/forgot-password",
    );
    // Read from the top like any page that just opened.
    expect(document.activeElement).toBe(document.body);
    expect(service.requests).toEqual([]);
  });

  it("saves, signs in and replaces the history entry with /", async () => {
    const { user, router } = show(`/reset-password#${validToken}`);
    expect(document.activeElement).toBe(screen.getByLabelText("New password"));
    service.answer("POST /api/password-resets/use", { status: 200, body: { user: ana } });
    await user.type(screen.getByLabelText("New password"), "password1");
    await user.type(screen.getByLabelText("Repeat password"), "password1{Enter}");
    expect(await screen.findByText("Landed on /")).toBeTruthy();
    expect(router.state.historyAction).toBe("REPLACE");
    expect(service.sent()).toEqual([
      {
        line: "POST /api/password-resets/use",
        body: { token: validToken, password: "password1", transport: "cookie" },
      },
    ]);
  });

  it("an expired link switches the page for good", async () => {
    const { user } = show(`/reset-password#${validToken}`);
    service.answer("POST /api/password-resets/use", refusal(410, "link_expired"));
    await user.type(screen.getByLabelText("New password"), "password1");
    await user.type(screen.getByLabelText("Repeat password"), "password1{Enter}");
    expect(await screen.findByRole("heading", { name: "This link has expired" })).toBeTruthy();
    expect(
      screen.getByText("A reset link works once, within 30 minutes. Ask for a new one."),
    ).toBeTruthy();
    expect(screen.queryByLabelText("New password")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("link", { name: "Ask for a new link" }));
  });

  it.each([
    ["The password must not be the username.", "Use something else than your username."],
    ["That password is too common.", "Quib does not accept this password. Try another."],
  ])("a refused password (%j) is told under the field", async (message, text) => {
    const { user } = show(`/reset-password#${validToken}`);
    service.answer("POST /api/password-resets/use", refusal(400, "invalid_password", message));
    await user.type(screen.getByLabelText("New password"), "password1");
    await user.type(screen.getByLabelText("Repeat password"), "password2{Enter}");
    expect(screen.getByText("The passwords are not the same.")).toBeTruthy();
    await user.clear(screen.getByLabelText("Repeat password"));
    await user.type(screen.getByLabelText("Repeat password"), "password1{Enter}");
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByText("The passwords are not the same.")).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText("New password"));
  });
});

describe("e-mail confirmation page", () => {
  it("asks first, sends only on the click, then tells what was confirmed", async () => {
    service.answer("GET /api/session", refusal(401, "unauthorized"));
    await restoreSession();
    const before = service.requests.length;
    const { user } = show(`/confirm-email#${validToken}`);
    const confirm = screen.getByRole("button", { name: "Confirm address" });
    expect(document.activeElement).toBe(confirm);
    expect(service.requests.slice(before)).toEqual([]);

    service.answer("POST /api/account/email/confirm", {
      status: 200,
      body: { username: "ana", address: "ana@example.org" },
    });
    await user.click(confirm);
    expect(await screen.findByRole("heading", { name: "Address confirmed" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(
      "ana@example.org is now the email address of the account ana. It can reset its password.",
    );
    const wayBack = screen.getByRole("link", { name: "Sign in" });
    expect(wayBack.getAttribute("href")).toBe("/sign-in");
    expect(document.activeElement).toBe(wayBack);
    expect(service.requests.slice(before)).toEqual([
      { line: "POST /api/account/email/confirm", body: { token: validToken } },
    ]);
  });

  it("offers the way back into Quib while signed in", async () => {
    service.answer("POST /api/session", { status: 200, body: { user: ana } });
    await signIn("ana", "password1");
    show("/confirm-email#short");
    expect(screen.getByRole("heading", { name: "This link does not work" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to Quib" }).getAttribute("href")).toBe("/");
  });

  it.each([
    [refusal(410, "link_expired"), "This link has expired"],
    [refusal(409, "email_taken"), "Another account has this address"],
  ])("a refused confirmation shows its page (%#)", async (answer, title) => {
    const { user } = show(`/confirm-email#${validToken}`);
    service.answer("POST /api/account/email/confirm", answer);
    await user.click(screen.getByRole("button", { name: "Confirm address" }));
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
  });

  it("any other failure can be tried again", async () => {
    const { user } = show(`/confirm-email#${validToken}`);
    service.answer("POST /api/account/email/confirm", new Promise<never>(() => {}));
    await user.click(screen.getByRole("button", { name: "Confirm address" }));
    expect(
      (screen.getByRole("button", { name: "Confirming…" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    cleanup();

    const again = show(`/confirm-email#${validToken}`);
    service.answer("POST /api/account/email/confirm", refusal(503, "unknown"), {
      status: 200,
      body: { username: "ana", address: "ana@example.org" },
    });
    await again.user.click(screen.getByRole("button", { name: "Confirm address" }));
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "Quib could not finish that. Try again in a moment.",
      ),
    );
    await again.user.click(screen.getByRole("button", { name: "Confirm address" }));
    expect(await screen.findByRole("heading", { name: "Address confirmed" })).toBeTruthy();
  });
});
