import { useId, type ComponentPropsWithRef, type ReactNode } from "react";
import { Icon } from "./Icon";
import "./Field.css";

export interface TextFieldProps extends Omit<
  ComponentPropsWithRef<"input">,
  "className" | "style" | "children"
> {
  label: string;
  /** Shown under the input while there is no error. */
  help?: ReactNode;
  /** Shown under the input in the danger colour; marks the input invalid. */
  error?: string | null;
}

function describedBy(own: string | undefined, extra: string | undefined) {
  const ids = [own, extra].filter(Boolean).join(" ");
  return ids === "" ? undefined : ids;
}

/** A labelled input with its error or help line under it. */
export function TextField({
  label,
  help,
  error,
  id,
  "aria-describedby": extraDescribedBy,
  ...input
}: TextFieldProps) {
  const ownId = useId();
  const inputId = id ?? `${ownId}-input`;
  const noteId = `${ownId}-note`;
  const note = error ? error : help;
  return (
    <div className="kit-field">
      <label className="kit-field__label" htmlFor={inputId}>
        {label}
      </label>
      <input
        id={inputId}
        className="kit-field__input"
        aria-invalid={error ? true : undefined}
        aria-describedby={describedBy(note ? noteId : undefined, extraDescribedBy)}
        {...input}
      />
      {note && (
        <p id={noteId} className="kit-field__note" data-error={error ? "" : undefined}>
          {note}
        </p>
      )}
    </div>
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectFieldProps extends Omit<
  ComponentPropsWithRef<"select">,
  "className" | "style" | "children"
> {
  label: string;
  options: readonly SelectOption[];
  help?: ReactNode;
}

/** A labelled native drop-down. */
export function SelectField({
  label,
  options,
  help,
  id,
  "aria-describedby": extraDescribedBy,
  ...select
}: SelectFieldProps) {
  const ownId = useId();
  const selectId = id ?? `${ownId}-select`;
  const helpId = `${ownId}-help`;
  return (
    <div className="kit-field">
      <label className="kit-field__label" htmlFor={selectId}>
        {label}
      </label>
      <div className="kit-select">
        <select
          id={selectId}
          className="kit-field__input"
          aria-describedby={describedBy(help ? helpId : undefined, extraDescribedBy)}
          {...select}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <Icon name="chevronDown" size={16} className="kit-select__chevron" />
      </div>
      {help && (
        <p id={helpId} className="kit-field__note">
          {help}
        </p>
      )}
    </div>
  );
}
