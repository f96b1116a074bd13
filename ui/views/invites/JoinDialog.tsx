import { useId, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { Button, Dialog, Form, TextField } from "../../kit";
import { readInviteCode } from "./inviteRules";

export interface JoinDialogProps {
  open: boolean;
  onClose: () => void;
}

/** Paste a link or code; the invite page then shows where it leads. */
export function JoinDialog({ open, ...props }: JoinDialogProps) {
  return open ? <OpenJoinDialog {...props} /> : null;
}

function OpenJoinDialog({ onClose }: Omit<JoinDialogProps, "open">) {
  const navigate = useNavigate();
  const formId = useId();
  const field = useRef<HTMLInputElement>(null);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const code = readInviteCode(text);
    if (code === null) {
      setError("That is not an invite link or code. Check that you copied all of it.");
      field.current?.focus();
      return;
    }
    onClose();
    void navigate(`/invite#${code}`);
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title="Join a channel"
      description="Paste the invite link or code that someone sent you."
      actions={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button type="submit" form={formId} variant="primary">
            Continue
          </Button>
        </>
      }
    >
      <Form id={formId} onSubmit={submit}>
        <TextField
          ref={field}
          label="Invite link or code"
          autoComplete="off"
          autoCapitalize="none"
          autoCorrect="off"
          spellCheck={false}
          data-autofocus=""
          value={text}
          onChange={(event) => setText(event.target.value)}
          error={error}
        />
      </Form>
    </Dialog>
  );
}
