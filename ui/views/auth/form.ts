// The submit steps that every signed-out form shares: check every field at once, show the errors
// under their fields, focus the first failing one, and otherwise run the operation while busy.
import { useCallback, useRef, useState, type FormEvent } from "react";

export type FieldErrors<Field extends string> = Partial<Record<Field, string>>;

// What a failed operation leaves on the form: field errors (which replace all others and focus the
// first), one alert line for the whole form with an optional field to focus, or nothing more when
// the screen has shown the failure its own way.
export type FailureOutcome<Field extends string> =
  { errors: FieldErrors<Field> } | { alert: string; focus?: Field } | { handled: true };

export interface SubmitPlan<Field extends string> {
  check(): FieldErrors<Field>;
  run(): Promise<void>;
  failed(failure: unknown): FailureOutcome<Field>;
  // Whether busy ends after a success; by default the gate or a navigation replaces the screen.
  clearBusyOnSuccess?: boolean;
}

export function useForm<Field extends string>(order: readonly Field[]) {
  const [errors, setErrors] = useState<FieldErrors<Field>>({});
  const [alert, setAlert] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const inputs = useRef(new Map<Field, HTMLInputElement>());

  const fieldRef = useCallback(
    (field: Field) => (element: HTMLInputElement | null) => {
      if (element) inputs.current.set(field, element);
      else inputs.current.delete(field);
    },
    [],
  );

  const focusField = useCallback((field: Field) => inputs.current.get(field)?.focus(), []);

  const showErrors = useCallback(
    (found: FieldErrors<Field>) => {
      setErrors(found);
      const first = order.find((field) => found[field] !== undefined);
      if (first !== undefined) focusField(first);
      return first !== undefined;
    },
    [order, focusField],
  );

  const submit = useCallback(
    async (plan: SubmitPlan<Field>) => {
      if (busyNow.current) return;
      setAlert(undefined);
      if (showErrors(plan.check())) return;
      busyNow.current = true;
      setBusy(true);
      try {
        await plan.run();
        if (plan.clearBusyOnSuccess) {
          busyNow.current = false;
          setBusy(false);
        }
      } catch (failure) {
        busyNow.current = false;
        setBusy(false);
        const outcome = plan.failed(failure);
        if ("errors" in outcome) showErrors(outcome.errors);
        else if ("alert" in outcome) {
          setAlert(outcome.alert);
          if (outcome.focus !== undefined) focusField(outcome.focus);
        }
      }
    },
    [showErrors, focusField],
  );

  // For the form's onSubmit: browser validation is off, the rules do the checking.
  const onSubmit = useCallback(
    (plan: () => SubmitPlan<Field>) => (event: FormEvent) => {
      event.preventDefault();
      void submit(plan());
    },
    [submit],
  );

  return { errors, alert, busy, fieldRef, focusField, onSubmit };
}

export type Form<Field extends string> = ReturnType<typeof useForm<Field>>;
