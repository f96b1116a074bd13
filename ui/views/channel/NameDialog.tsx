import { useState, type ReactNode } from "react";
import { isApiError } from "../../core/api";
import { AlertLine, Button, Dialog, Form } from "../../kit";
import { FormField } from "../auth/FormParts";
import { useForm } from "../auth/form";
import { channelFailureText, checkName, normalizeName, serverMessageAsFieldError } from "../rules";

export interface NameDialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  description?: string;
  submitLabel: string;
  busyLabel: string;
  help: string;
  initialName?: string;
  /** Saves the normalised name; resolving closes the dialog. */
  onSave: (name: string) => Promise<void>;
  /** Content under the form (a way to another dialog, a danger section). */
  children?: ReactNode;
}

// Creating or renaming a channel or a room: one name field with the name rule.
export function NameDialog({ open, onClose, title, description, ...form }: NameDialogProps) {
  return (
    <Dialog open={open} onClose={onClose} title={title} description={description}>
      <NameForm onClose={onClose} {...form} />
    </Dialog>
  );
}

const fields = ["name"] as const;

function NameForm({
  onClose,
  submitLabel,
  busyLabel,
  help,
  initialName = "",
  onSave,
  children,
}: Omit<NameDialogProps, "open" | "title" | "description">) {
  const [name, setName] = useState(initialName);
  const form = useForm(fields);
  const submit = form.onSubmit(() => ({
    check: () => {
      const error = checkName(name);
      return error === undefined ? {} : { name: error };
    },
    run: async () => {
      await onSave(normalizeName(name));
      onClose();
    },
    failed: (failure) =>
      isApiError(failure) && failure.code === "invalid_name"
        ? { errors: { name: serverMessageAsFieldError(failure.message) } }
        : { alert: channelFailureText(failure) },
  }));
  return (
    <>
      <Form onSubmit={submit}>
        <FormField
          form={form}
          field="name"
          label="Name"
          autoComplete="off"
          data-autofocus=""
          help={help}
          value={name}
          onChange={setName}
        />
        <AlertLine>{form.alert}</AlertLine>
        <div className="channel-name-actions">
          <Button onClick={onClose}>Cancel</Button>
          <Button type="submit" variant="primary" disabled={form.busy}>
            {form.busy ? busyLabel : submitLabel}
          </Button>
        </div>
      </Form>
      {children}
    </>
  );
}
