import { useState } from "react";
import { Link } from "react-router";
import { deleteAccount, soleAdminChannels, type SoleAdminChannel } from "../../core/account";
import { Button, Dialog, Form } from "../../kit";
import { checkPasswordGiven, FormEnd, PasswordField, wrongPassword } from "./FormParts";
import { useForm } from "../auth/form";
import { generalFailureText } from "../rules";
import { soleAdminLead } from "./soleAdmin";

const consequences = [
  "Your username, password, nickname, avatar and email address are deleted. Nobody can take your username.",
  "Every device you are signed in on signs out, and you leave every call.",
  "Your friendships, friend requests and blocks end.",
  "You leave every channel. A channel where you are the only member is deleted, with everything in it.",
  "Your messages stay where you wrote them, from “Deleted user”, so that conversations still make sense to the others.",
];

export function DeleteAccountDialog({
  open,
  onClose,
  onDownloadFirst,
}: {
  open: boolean;
  onClose: () => void;
  /** Switches to the data dialog. */
  onDownloadFirst: () => void;
}) {
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Delete account"
      description="This deletes your account for good. Nobody can undo it."
    >
      <DeleteForm onClose={onClose} onDownloadFirst={onDownloadFirst} />
    </Dialog>
  );
}

const fields = ["password"] as const;

function DeleteForm({
  onClose,
  onDownloadFirst,
}: {
  onClose: () => void;
  onDownloadFirst: () => void;
}) {
  const [password, setPassword] = useState("");
  const [soleAdmin, setSoleAdmin] = useState<SoleAdminChannel[] | null>(null);
  const form = useForm(fields);
  const submit = form.onSubmit(() => {
    setSoleAdmin(null);
    return {
      check: () => checkPasswordGiven(password),
      // Success signs out: the gate replaces everything here.
      run: () => deleteAccount(password),
      failed: (failure) => {
        const channels = soleAdminChannels(failure);
        if (channels !== null) {
          setSoleAdmin(channels);
          return { handled: true };
        }
        return (
          wrongPassword(failure, () => setPassword("")) ?? { alert: generalFailureText(failure) }
        );
      },
    };
  });

  return (
    <Form onSubmit={submit}>
      <ul className="settings-list">
        {consequences.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      <p className="settings-note">
        Want a copy first?{" "}
        <Button variant="link" onClick={onDownloadFirst}>
          Download your data
        </Button>
        .
      </p>
      <PasswordField form={form} value={password} onChange={setPassword} autofocusOnOpen />
      <div role="alert" className="settings-sole-admin">
        {soleAdmin && (
          <>
            <p>{soleAdminLead(soleAdmin.length)}</p>
            {soleAdmin.length > 0 && (
              <ul className="settings-list">
                {soleAdmin.map((channel) => (
                  <li key={channel.id}>
                    <Link
                      className="settings-link"
                      to={`/channels/${encodeURIComponent(channel.id)}`}
                      onClick={onClose}
                    >
                      {channel.name}
                    </Link>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
      <FormEnd
        form={form}
        onCancel={onClose}
        label="Delete account"
        busyLabel="Deleting…"
        variant="dangerSolid"
      />
    </Form>
  );
}
