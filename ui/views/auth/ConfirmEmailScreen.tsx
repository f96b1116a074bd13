import { useState } from "react";
import { useLocation } from "react-router";
import { isApiError } from "../../core/api";
import { confirmEmail, isLinkExpired, type ConfirmedEmail } from "../../core/account";
import { AuthLayout, Button, AlertLine, LinkButton } from "../../kit";
import { generalFailureText } from "../rules";
import { useSession } from "../../core/hooks";
import { focusOnMount } from "./hooks";
import { readLinkToken } from "./linkToken";

type Step =
  | { step: "ask" }
  | { step: "busy" }
  | ({ step: "done" } & ConfirmedEmail)
  | { step: "expired" }
  | { step: "taken" }
  | { step: "failed"; text: string };

const newLinkLead =
  "A link works once, within 24 hours. For a new one, open Settings in Quib, then Email address, and send it again.";

// Nothing is sent until the user confirms: a mail scanner that opens the link changes nothing.
export function ConfirmEmailScreen() {
  const location = useLocation();
  const signedIn = useSession().status === "signed-in";
  const token = readLinkToken(location.hash);
  const [state, setState] = useState<Step>({ step: "ask" });

  // After a result the button that was pressed is gone, so focus moves to the way back.
  const focusWay = state.step === "ask" ? undefined : focusOnMount;
  const wayBack = signedIn ? (
    <LinkButton to="/" variant="primary" ref={focusWay}>
      Back to Quib
    </LinkButton>
  ) : (
    <LinkButton to="/sign-in" variant="primary" ref={focusWay}>
      Sign in
    </LinkButton>
  );

  if (token === null || state.step === "expired") {
    const title = token === null ? "This link does not work" : "This link has expired";
    return (
      <AuthLayout title={title} lead={newLinkLead}>
        {wayBack}
      </AuthLayout>
    );
  }
  if (state.step === "taken") {
    return (
      <AuthLayout
        title="Another account has this address"
        lead="An address can belong to one account only, and another account confirmed it first. To use it, remove it from that account."
      >
        {wayBack}
      </AuthLayout>
    );
  }
  if (state.step === "done") {
    return (
      <AuthLayout title="Address confirmed">
        <p role="status">
          {state.address} is now the email address of the account {state.username}. It can reset its
          password.
        </p>
        {wayBack}
      </AuthLayout>
    );
  }

  const busy = state.step === "busy";
  async function confirm() {
    if (busy || token === null) return;
    setState({ step: "busy" });
    try {
      setState({ step: "done", ...(await confirmEmail(token)) });
    } catch (failure) {
      if (isLinkExpired(failure)) setState({ step: "expired" });
      else if (isApiError(failure) && failure.code === "email_taken") setState({ step: "taken" });
      else setState({ step: "failed", text: generalFailureText(failure) });
    }
  }

  return (
    <AuthLayout
      title="Confirm your email address"
      lead="Use the address this link was mailed to for your Quib account? Quib uses it for one thing: a link that resets your password if you forget it."
    >
      <AlertLine>{state.step === "failed" ? state.text : undefined}</AlertLine>
      <Button variant="primary" disabled={busy} autoFocus onClick={() => void confirm()}>
        {busy ? "Confirming…" : "Confirm address"}
      </Button>
    </AuthLayout>
  );
}
