import { useState } from "react";
import { Link, useLocation } from "react-router";
import { isApiError } from "../../core/api";
import { signIn, type SessionState } from "../../core/session";
import { useInviteBanner } from "../invites";
import { AuthLayout, Form, FormLine } from "../../kit";
import { generalFailureText } from "../rules";
import { useForm } from "./form";
import { FormField, FormSubmit, literalInput } from "./FormParts";
import { useSession } from "../../core/hooks";
import { useEmailEnabled } from "./hooks";

const fields = ["username", "password"] as const;

function leadFor(state: SessionState): string {
  if (state.status === "signed-out" && state.why === "deleted") return "Your account is deleted.";
  if (state.status === "signed-out" && state.why === "ended") {
    return "Your session has ended. Sign in again to continue.";
  }
  return "Welcome back.";
}

export function SignInScreen() {
  const location = useLocation();
  const session = useSession();
  const mail = useEmailEnabled();
  const form = useForm(fields);
  const banner = useInviteBanner();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");

  const submit = form.onSubmit(() => ({
    check: () => ({
      username: username.trim() === "" ? "Enter your username." : undefined,
      password: password === "" ? "Enter your password." : undefined,
    }),
    run: () => signIn(username, password),
    failed: (failure) => {
      if (isApiError(failure) && failure.code === "wrong_credentials") {
        setPassword("");
        return { alert: "Wrong username or password.", focus: "password" };
      }
      return { alert: generalFailureText(failure) };
    },
  }));

  return (
    <AuthLayout
      title="Sign in"
      banner={banner}
      lead={leadFor(session)}
      footer={
        <>
          New to Quib?{" "}
          <Link to="/register" state={location.state}>
            Create an account
          </Link>
        </>
      }
    >
      <Form onSubmit={submit}>
        <FormField
          form={form}
          field="username"
          label="Username"
          autoComplete="username"
          {...literalInput}
          autoFocus
          value={username}
          onChange={setUsername}
        />
        <FormField
          form={form}
          field="password"
          label="Password"
          type="password"
          autoComplete="current-password"
          value={password}
          onChange={setPassword}
        />
        {/* The line is kept while mail is off, so the form stays put when the features arrive. */}
        <FormLine>
          {mail && (
            <Link to="/forgot-password" state={location.state}>
              Forgot password?
            </Link>
          )}
        </FormLine>
        <FormSubmit form={form} label="Sign in" busyLabel="Signing in…" />
      </Form>
    </AuthLayout>
  );
}
