import { useState } from "react";
import { Link, useLocation } from "react-router";
import { isApiError } from "../../core/api";
import { requestPasswordReset } from "../../core/account";
import { AuthLayout, Form, LinkButton } from "../../kit";
import { checkEmail, emailRefusalText, generalFailureText } from "../rules";
import { useForm } from "./form";
import { FormField, FormSubmit, literalInput } from "./FormParts";
import { focusOnMount, useEmailEnabled } from "./hooks";

const fields = ["email"] as const;

export function ForgotPasswordScreen() {
  const location = useLocation();
  const mail = useEmailEnabled();
  const form = useForm(fields);
  const [email, setEmail] = useState("");
  const [sent, setSent] = useState(false);

  const footer = (
    <>
      Remembered it?{" "}
      <Link to="/sign-in" state={location.state}>
        Sign in
      </Link>
    </>
  );

  if (sent) {
    return (
      <AuthLayout title="Check your email" footer={footer}>
        <p role="status">
          If an account has confirmed that address, a link to choose a new password is on its way.
          It works once, within 30 minutes. Nothing came? Check your spam folder, or ask again in a
          few minutes.
        </p>
        <LinkButton to="/sign-in" state={location.state} variant="primary" ref={focusOnMount}>
          Back to sign in
        </LinkButton>
      </AuthLayout>
    );
  }

  if (!mail) {
    return (
      <AuthLayout
        title="Forgot your password?"
        lead="Quib cannot reset passwords on this server."
        footer={footer}
      />
    );
  }

  // The same answer whether an account has the address or not, so the screen says the same.
  const submit = form.onSubmit(() => ({
    check: () => ({ email: checkEmail(email) }),
    run: async () => {
      await requestPasswordReset(email);
      setSent(true);
    },
    clearBusyOnSuccess: true,
    failed: (failure) =>
      isApiError(failure) && failure.code === "invalid_email"
        ? { errors: { email: emailRefusalText } }
        : { alert: generalFailureText(failure) },
  }));

  return (
    <AuthLayout
      title="Forgot your password?"
      lead="Enter the email address you confirmed for your account. Quib mails you a link to choose a new password, and tells you your username."
      footer={footer}
    >
      <Form onSubmit={submit}>
        <FormField
          form={form}
          field="email"
          label="Email address"
          type="email"
          autoComplete="email"
          {...literalInput}
          autoFocus
          value={email}
          onChange={setEmail}
        />
        <p>
          Only an address you confirmed can reset a password. Without one, Quib cannot reset yours.
        </p>
        <FormSubmit form={form} label="Send link" busyLabel="Sending…" />
      </Form>
    </AuthLayout>
  );
}
