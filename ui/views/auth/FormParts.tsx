// The pieces every signed-out form draws the same way: inputs bound to the form's fields, and the
// alert line above the one submit button.
import { AlertLine, Button, FormActions, TextField, type TextFieldProps } from "../../kit";
import type { Form } from "./form";

// Usernames and addresses are typed literally: no capital, correction or spelling marks.
export const literalInput = {
  autoCapitalize: "none",
  autoCorrect: "off",
  spellCheck: false,
} as const;

interface FormFieldProps<Field extends string> extends Omit<
  TextFieldProps,
  "ref" | "form" | "name" | "value" | "onChange" | "error"
> {
  form: Form<Field>;
  field: Field;
  value: string;
  onChange: (value: string) => void;
}

/** A text field named after its form field, focused and marked by the form's checks. */
export function FormField<Field extends string>({
  form,
  field,
  value,
  onChange,
  ...input
}: FormFieldProps<Field>) {
  return (
    <TextField
      ref={form.fieldRef(field)}
      name={field}
      {...input}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      error={form.errors[field]}
    />
  );
}

/** The form's alert line and its submit button, which says what it does while busy. */
export function FormSubmit({
  form,
  label,
  busyLabel,
}: {
  form: Pick<Form<string>, "alert" | "busy">;
  label: string;
  busyLabel: string;
}) {
  return (
    <>
      <AlertLine>{form.alert}</AlertLine>
      <FormActions>
        <Button type="submit" variant="primary" disabled={form.busy}>
          {form.busy ? busyLabel : label}
        </Button>
      </FormActions>
    </>
  );
}

export function checkRepeat(password: string, repeat: string): string | undefined {
  return repeat === password ? undefined : "The passwords are not the same.";
}

/** A new password and its repeat, both kept out of the browser's saved sign-in. */
export function NewPasswordFields({
  form,
  label,
  autoFocus,
  password,
  onPassword,
  repeat,
  onRepeat,
}: {
  form: Form<"password" | "repeat">;
  label: string;
  autoFocus?: boolean;
  password: string;
  onPassword: (value: string) => void;
  repeat: string;
  onRepeat: (value: string) => void;
}) {
  return (
    <>
      <FormField
        form={form}
        field="password"
        label={label}
        type="password"
        help="At least 8 characters."
        autoComplete="new-password"
        autoFocus={autoFocus}
        value={password}
        onChange={onPassword}
      />
      <FormField
        form={form}
        field="repeat"
        label="Repeat password"
        type="password"
        autoComplete="new-password"
        value={repeat}
        onChange={onRepeat}
      />
    </>
  );
}
