import { useState } from "react";
import { Link, useLocation } from "react-router";
import { isApiError } from "../../core/api";
import { register } from "../../core/session";
import { useInviteBanner } from "../invites";
import { AuthLayout, Form } from "../../kit";
import {
  checkEmail,
  checkPassword,
  checkUsername,
  emailRefusalText,
  generalFailureText,
  usernameRuleText,
} from "../rules";
import { useForm, type FailureOutcome } from "./form";
import { checkRepeat, FormField, FormSubmit, literalInput, NewPasswordFields } from "./FormParts";
import { useEmailEnabled } from "./hooks";

const fields = ["username", "password", "repeat", "email"] as const;
type Field = (typeof fields)[number];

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
  const banner = useInviteBanner();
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
      repeat: checkRepeat(password, repeat),
      email: address === "" ? undefined : checkEmail(address),
    }),
    run: () => register(username, password, address),
    failed: registrationFailure,
  }));

  return (
    <AuthLayout
      title="Create an account"
      banner={banner}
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
      <Form onSubmit={submit}>
        <FormField
          form={form}
          field="username"
          label="Username"
          help={usernameRuleText}
          autoComplete="username"
          {...literalInput}
          autoFocus
          value={username}
          onChange={setUsername}
        />
        <NewPasswordFields
          form={form}
          label="Password"
          password={password}
          onPassword={setPassword}
          repeat={repeat}
          onRepeat={setRepeat}
        />
        {mail && (
          <FormField
            form={form}
            field="email"
            label="Email address (optional)"
            type="email"
            help="Only to reset your password if you forget it. Quib mails you a link to confirm it. Nobody else sees it."
            autoComplete="email"
            {...literalInput}
            value={email}
            onChange={setEmail}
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
        <FormSubmit form={form} label="Create account" busyLabel="Creating account…" />
      </Form>
    </AuthLayout>
  );
}
