import { useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { isApiError } from "../../core/api";
import { isLinkExpired } from "../../core/account";
import { redeemResetToken } from "../../core/session";
import { AuthLayout, Form, LinkButton } from "../../kit";
import { checkPassword, generalFailureText } from "../rules";
import { useForm, type FailureOutcome } from "./form";
import { checkRepeat, FormSubmit, NewPasswordFields } from "./FormParts";
import { focusOnMount } from "./hooks";
import { readLinkToken } from "./linkToken";

const fields = ["password", "repeat"] as const;
type Field = (typeof fields)[number];

// After a refused submit the form is gone, so focus moves to the way on.
function LinkProblem({
  title,
  lead,
  takeFocus,
}: {
  title: string;
  lead: string;
  takeFocus?: boolean;
}) {
  return (
    <AuthLayout title={title} lead={lead}>
      <LinkButton
        to="/forgot-password"
        variant="primary"
        ref={takeFocus ? focusOnMount : undefined}
      >
        Ask for a new link
      </LinkButton>
    </AuthLayout>
  );
}

function refusedPassword(failure: unknown): FailureOutcome<Field> | undefined {
  if (!isApiError(failure) || failure.code !== "invalid_password") return undefined;
  const password = /\busername\b/i.test(failure.message)
    ? "Use something else than your username."
    : "Quib does not accept this password. Try another.";
  return { errors: { password } };
}

export function NewPasswordScreen() {
  const location = useLocation();
  const navigate = useNavigate();
  const form = useForm(fields);
  const token = readLinkToken(location.hash);
  const [expired, setExpired] = useState(false);
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");

  if (token === null) {
    return (
      <LinkProblem
        title="This link does not work"
        lead="Open the link in the mail again. If it still does not work, ask for a new one."
      />
    );
  }
  if (expired) {
    return (
      <LinkProblem
        title="This link has expired"
        lead="A reset link works once, within 30 minutes. Ask for a new one."
        takeFocus
      />
    );
  }

  const submit = form.onSubmit(() => ({
    check: () => ({
      password: checkPassword(password),
      repeat: checkRepeat(password, repeat),
    }),
    run: async () => {
      await redeemResetToken(token, password);
      navigate("/", { replace: true });
    },
    failed: (failure) => {
      if (isLinkExpired(failure)) {
        setExpired(true);
        return { handled: true };
      }
      return refusedPassword(failure) ?? { alert: generalFailureText(failure) };
    },
  }));

  return (
    <AuthLayout
      title="Choose a new password"
      lead="It signs your account out on every device, and signs you in here."
    >
      <Form onSubmit={submit}>
        <NewPasswordFields
          form={form}
          label="New password"
          autoFocus
          password={password}
          onPassword={setPassword}
          repeat={repeat}
          onRepeat={setRepeat}
        />
        <FormSubmit form={form} label="Save and sign in" busyLabel="Saving…" />
      </Form>
    </AuthLayout>
  );
}
