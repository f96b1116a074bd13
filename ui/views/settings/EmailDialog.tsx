import { useCallback, useRef, useState, useSyncExternalStore } from "react";
import { isApiError } from "../../core/api";
import { cancelPendingEmail, changeEmail, removeEmail, resendEmailLink } from "../../core/account";
import { watchEmail, type EmailState, type EmailWatch } from "../../core/email";
import type { EmailRecord } from "../../core/realtime/events";
import { AlertLine, Button, Dialog, Form, VisuallyHidden } from "../../kit";
import { FormField, literalInput } from "../auth/FormParts";
import { checkPasswordGiven, FormEnd, PasswordField, wrongPassword } from "./FormParts";
import { useForm } from "../auth/form";
import { checkEmail, emailRefusalText, generalFailureText } from "../rules";
import { useOpening } from "./useOpening";

type Mode = "view" | "edit" | "remove";

const present = (address: string | null | undefined): string | null => (address ? address : null);

export function pendingNote(record: EmailRecord): string {
  return (
    "Open the link mailed to this address within 24 hours." +
    (present(record.address) ? " Until then, your confirmed address stays." : "") +
    " Nothing came? Check your spam folder, or send it again."
  );
}

export function EmailDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Email address"
      description="Quib uses it for one thing: to send you a link that resets your password if you forget it. Only you see it."
    >
      <EmailContent onClose={onClose} />
    </Dialog>
  );
}

// Each opening loads the state afresh and follows email.updated until it closes: the watch lives
// exactly as long as the subscription.
function useEmailWatch() {
  const holder = useRef<EmailWatch | null>(null);
  const subscribe = useCallback(
    (listener: () => void) => {
      const watch = watchEmail();
      holder.current = watch;
      const unsubscribe = watch.subscribe(listener);
      return () => {
        unsubscribe();
        watch.stop();
        if (holder.current === watch) holder.current = null;
      };
    },
    [holder],
  );
  const state = useSyncExternalStore(subscribe, () => holder.current?.state() ?? loadingState);
  return { state, set: (record: EmailRecord) => holder.current?.set(record) };
}

const loadingState: EmailState = { status: "loading" };

function EmailContent({ onClose }: { onClose: () => void }) {
  const watch = useEmailWatch();
  const state = watch.state;
  const [chosen, setMode] = useState<Mode | null>(null);
  const [status, setStatus] = useState("");

  if (state.status === "loading") return <p className="settings-note">Loading…</p>;
  if (state.status === "failed") {
    return <AlertLine>Quib could not be reached. Check your connection and try again.</AlertLine>;
  }
  const record = state.record;
  const address = present(record.address);
  const pending = present(record.pendingAddress);
  const mode = chosen ?? (address || pending ? "view" : "edit");
  const adopt = (answer: EmailRecord | null) => {
    if (answer) watch.set(answer);
  };
  const toView = () => setMode("view");

  return (
    <>
      {address && (
        <div className="settings-address">
          <span className="settings-address__label">Your address</span>
          <span className="settings-address__value">{address}</span>
          <span className="settings-note">Confirmed. It can reset your password.</span>
        </div>
      )}
      {pending && (
        <PendingAddress
          record={record}
          pending={pending}
          actions={mode === "view"}
          onAnswer={adopt}
          onStatus={setStatus}
        />
      )}
      <div role="status" className="settings-status">
        <VisuallyHidden>{status}</VisuallyHidden>
      </div>
      {mode === "view" && (
        <div className="settings-actions">
          {address && (
            <Button variant="danger" onClick={() => setMode("remove")}>
              Remove
            </Button>
          )}
          <Button onClick={() => setMode("edit")}>
            {address ? "Change address" : "Use another address"}
          </Button>
          <Button variant="primary" autoFocus onClick={onClose}>
            Done
          </Button>
        </div>
      )}
      {mode === "edit" && (
        <ChangeForm
          hasAddress={address !== null}
          onCancel={address || pending ? toView : onClose}
          onDone={(answer) => {
            adopt(answer);
            const sentTo = present(answer?.pendingAddress) ?? "your address";
            setStatus(`A link is on its way to ${sentTo}.`);
            toView();
          }}
        />
      )}
      {mode === "remove" && (
        <RemoveForm
          onCancel={toView}
          onDone={(answer) => {
            adopt(answer);
            setStatus("Your address is removed.");
            toView();
          }}
        />
      )}
    </>
  );
}

function PendingAddress({
  record,
  pending,
  actions,
  onAnswer,
  onStatus,
}: {
  record: EmailRecord;
  pending: string;
  actions: boolean;
  onAnswer: (answer: EmailRecord | null) => void;
  onStatus: (status: string) => void;
}) {
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState<string | undefined>();
  const shown = useOpening();
  const run = async (work: () => Promise<EmailRecord | null>, done: string) => {
    if (busy) return;
    setBusy(true);
    setAlert(undefined);
    try {
      const answer = await work();
      if (!shown.current) return;
      onAnswer(answer);
      onStatus(done);
    } catch (failure) {
      if (shown.current) setAlert(generalFailureText(failure));
    } finally {
      if (shown.current) setBusy(false);
    }
  };
  return (
    <div className="settings-address">
      <span className="settings-address__label">Waiting for confirmation</span>
      <span className="settings-address__value">{pending}</span>
      <span className="settings-note">{pendingNote(record)}</span>
      {actions && (
        <div className="settings-row">
          <Button
            size="small"
            disabled={busy}
            onClick={() => void run(resendEmailLink, "A new link is on its way.")}
          >
            Send again
          </Button>
          <Button
            size="small"
            variant="ghost"
            disabled={busy}
            onClick={() => void run(cancelPendingEmail, "The new address is cancelled.")}
          >
            Cancel
          </Button>
        </div>
      )}
      <AlertLine>{alert}</AlertLine>
    </div>
  );
}

const changeFields = ["address", "password"] as const;

function ChangeForm({
  hasAddress,
  onCancel,
  onDone,
}: {
  hasAddress: boolean;
  onCancel: () => void;
  onDone: (answer: EmailRecord | null) => void;
}) {
  const [address, setAddress] = useState("");
  const [password, setPassword] = useState("");
  const form = useForm(changeFields);
  const submit = form.onSubmit(() => ({
    check: () => {
      const errors: { address?: string; password?: string } = {};
      const refused = checkEmail(address);
      if (refused !== undefined) errors.address = refused;
      return { ...errors, ...checkPasswordGiven(password) };
    },
    run: async () => onDone(await changeEmail(address, password)),
    clearBusyOnSuccess: true,
    failed: (failure) => {
      const wrong = wrongPassword(failure, () => setPassword(""));
      if (wrong) return wrong;
      if (isApiError(failure) && failure.code === "invalid_email") {
        return { errors: { address: emailRefusalText } };
      }
      return { alert: generalFailureText(failure) };
    },
  }));
  return (
    <Form onSubmit={submit}>
      <FormField
        form={form}
        field="address"
        label={hasAddress ? "New email address" : "Email address"}
        type="email"
        autoComplete="email"
        help="Quib mails a link to it. It counts once you open the link."
        autoFocus
        {...literalInput}
        value={address}
        onChange={setAddress}
      />
      <PasswordField form={form} value={password} onChange={setPassword} />
      <FormEnd form={form} onCancel={onCancel} label="Send link" busyLabel="Sending…" />
    </Form>
  );
}

const removeFields = ["password"] as const;

function RemoveForm({
  onCancel,
  onDone,
}: {
  onCancel: () => void;
  onDone: (answer: EmailRecord | null) => void;
}) {
  const [password, setPassword] = useState("");
  const form = useForm(removeFields);
  const submit = form.onSubmit(() => ({
    check: () => checkPasswordGiven(password),
    run: async () => onDone(await removeEmail(password)),
    clearBusyOnSuccess: true,
    failed: (failure) =>
      wrongPassword(failure, () => setPassword("")) ?? { alert: generalFailureText(failure) },
  }));
  return (
    <Form onSubmit={submit}>
      <p className="settings-note">
        Without an address, Quib cannot reset your password if you forget it.
      </p>
      <PasswordField form={form} value={password} onChange={setPassword} autoFocus />
      <FormEnd
        form={form}
        onCancel={onCancel}
        label="Remove address"
        busyLabel="Removing…"
        variant="dangerSolid"
      />
    </Form>
  );
}
