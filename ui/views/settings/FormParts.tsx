// The parts that the account dialogs' password forms share.
import { isApiError } from "../../core/api";
import { AlertLine, Button, type ButtonVariant } from "../../kit";
import { FormField } from "../auth/FormParts";
import type { FailureOutcome, Form } from "../auth/form";

export function checkPasswordGiven(password: string): { password?: string } {
  return password === "" ? { password: "Enter your password." } : {};
}

// A wrong password empties the field, which the form then focuses with the error; null for any
// other failure.
export function wrongPassword(
  failure: unknown,
  clear: () => void,
): FailureOutcome<"password"> | null {
  if (!isApiError(failure) || failure.code !== "wrong_password") return null;
  clear();
  return { errors: { password: "Wrong password." } };
}

export function PasswordField<Field extends string>({
  form,
  value,
  onChange,
  autoFocus,
  autofocusOnOpen,
}: {
  form: Form<Field | "password">;
  value: string;
  onChange: (value: string) => void;
  autoFocus?: boolean;
  /** Focused when the dialog opens with this field in it. */
  autofocusOnOpen?: boolean;
}) {
  return (
    <FormField
      form={form}
      field="password"
      label="Your password"
      type="password"
      autoComplete="current-password"
      autoFocus={autoFocus}
      data-autofocus={autofocusOnOpen ? "" : undefined}
      value={value}
      onChange={onChange}
    />
  );
}

/** The form's alert line, then "Cancel" and the submit button with its busy label. */
export function FormEnd({
  form,
  onCancel,
  label,
  busyLabel,
  variant = "primary",
}: {
  form: { alert?: string; busy: boolean };
  onCancel: () => void;
  label: string;
  busyLabel: string;
  variant?: ButtonVariant;
}) {
  return (
    <>
      <AlertLine>{form.alert}</AlertLine>
      <div className="settings-actions">
        <Button onClick={onCancel}>Cancel</Button>
        <Button type="submit" variant={variant} disabled={form.busy}>
          {form.busy ? busyLabel : label}
        </Button>
      </div>
    </>
  );
}
