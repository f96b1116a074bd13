import { useState } from "react";
import { Link, useLocation } from "react-router";
import { isApiError } from "../../core/api";
import { register } from "../../core/session";
import { AuthLayout, Button, AlertLine, TextField } from "../../kit";
import {
  checkEmail,
  checkPassword,
  checkUsername,
  emailRefusalText,
  generalFailureText,
  usernameRuleText,
} from "../rules";
import { useForm, type FailureOutcome } from "./form";
import { useEmailEnabled } from "./hooks";

const fields = ["username", "password", "repeat", "email"] as const;
type Field = (typeof fields)[number];

const notTheSame = "The passwords are not the same.";

function registrationFailure(failure: unknown): FailureOutcome<Field> {
  switch (isApiError(failure) ? failure.code : undefined) {
    case "username_taken":
      return { errors: { username: "That username is taken. Try another." } };
    case "invalid_username":
      return { errors: { username: `Use ${usernameRuleText}` } };
    case "invalid_password":
      return { errors: { password: "Quib does not accept this password. Try another." } };
    case "invalid_email":
      return { errors: { email: emailRefusalText } };
    default:
      return { alert: generalFailureText(failure) };
  }
}

export function RegisterScreen() {
  const location = useLocation();
  const mail = useEmailEnabled();
  const form = useForm(fields);
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [email, setEmail] = useState("");

  // The address counts only while mail is offered; one of only spaces is no address.
  const address = mail ? email.trim() : "";

  const submit = form.onSubmit(() => ({
    check: () => ({
      username: checkUsername(username),
      password: checkPassword(password, username),
      repeat: repeat === password ? undefined : notTheSame,
      email: address === "" ? undefined : checkEmail(address),
    }),
    run: () => register(username, password, address),
    failed: registrationFailure,
  }));

  return (
    <AuthLayout
      title="Create an account"
      lead="Pick a username and a password. You sign in with both."
      footer={
        <>
          Already have an account?{" "}
          <Link to="/sign-in" state={location.state}>
            Sign in
          </Link>
        </>
      }
    >
      <form className="kit-form" noValidate onSubmit={submit}>
        <TextField
          ref={form.fieldRef("username")}
          label="Username"
          name="username"
          help={usernameRuleText}
          autoComplete="username"
          autoCapitalize="none"
          autoCorrect="off"
          spellCheck={false}
          autoFocus
          value={username}
          onChange={(event) => setUsername(event.target.value)}
          error={form.errors.username}
        />
        <TextField
          ref={form.fieldRef("password")}
          label="Password"
          name="password"
          type="password"
          help="At least 8 characters."
          autoComplete="new-password"
          value={password}
          onChange={(event) => setPassword(event.target.value)}
          error={form.errors.password}
        />
        <TextField
          ref={form.fieldRef("repeat")}
          label="Repeat password"
          name="repeat"
          type="password"
          autoComplete="new-password"
          value={repeat}
          onChange={(event) => setRepeat(event.target.value)}
          error={form.errors.repeat}
        />
        {mail && (
          <TextField
            ref={form.fieldRef("email")}
            label="Email address (optional)"
            name="email"
            type="email"
            help="Only to reset your password if you forget it. Quib mails you a link to confirm it. Nobody else sees it."
            autoComplete="email"
            autoCapitalize="none"
            autoCorrect="off"
            spellCheck={false}
            value={email}
            onChange={(event) => setEmail(event.target.value)}
            error={form.errors.email}
          />
        )}
        <p>
          {mail
            ? "Without a confirmed email address, Quib cannot reset your password, so keep it somewhere safe, such as a password manager. You can add an address later, under Settings."
            : "Quib cannot reset passwords on this server, so keep yours somewhere safe, such as a password manager."}
        </p>
        <p>
          What Quib keeps about you, and why, is in the <Link to="/privacy">privacy policy</Link>.
        </p>
        <AlertLine>{form.alert}</AlertLine>
        <div className="kit-form__actions">
          <Button type="submit" variant="primary" disabled={form.busy}>
            {form.busy ? "Creating account…" : "Create account"}
          </Button>
        </div>
      </form>
    </AuthLayout>
  );
}
