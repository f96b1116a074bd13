import { useId, type ComponentPropsWithRef, type ReactNode } from "react";
import { Icon } from "./Icon";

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

export interface ChoiceOption<V extends string> {
  value: V;
  label: string;
  detail?: string;
  disabled?: boolean;
}

export interface ChoiceGroupProps<V extends string> {
  /** The group's title, also its accessible name. */
  title: string;
  options: readonly ChoiceOption<V>[];
  value: V;
  onChange: (value: V) => void;
  disabled?: boolean;
  /** Visually hides the title while screen readers still read it. */
  hideTitle?: boolean;
  /** A line under the options. */
  help?: ReactNode;
  name?: string;
}

function ChoiceTitle({ title, hidden }: { title: string; hidden?: boolean }) {
  return (
    <legend className={hidden ? "visually-hidden" : "kit-field__label kit-choices__title"}>
      {title}
    </legend>
  );
}

// The class names of each way a choice group is drawn; radios also mark a disabled option's row.
const looks = {
  radio: {
    list: "kit-radio-list",
    option: "kit-radio",
    input: undefined,
    text: "kit-radio__text",
    label: "kit-radio__label",
    detail: "kit-radio__detail",
    marksDisabled: true,
  },
  segment: {
    list: "kit-segments",
    option: "kit-segment",
    input: "kit-segment__input",
    text: "kit-segment__face",
    label: "kit-segment__label",
    detail: "kit-segment__detail",
    marksDisabled: false,
  },
} as const;

function ChoiceGroup<V extends string>({
  look,
  title,
  options,
  value,
  onChange,
  disabled,
  hideTitle,
  help,
  name,
}: ChoiceGroupProps<V> & { look: (typeof looks)[keyof typeof looks] }) {
  const ownName = useId();
  const helpId = `${ownName}-help`;
  return (
    <fieldset
      className="kit-choices"
      disabled={disabled}
      aria-describedby={help ? helpId : undefined}
    >
      <ChoiceTitle title={title} hidden={hideTitle} />
      <div className={look.list}>
        {options.map((option) => {
          const labelId = `${ownName}-${option.value}-label`;
          const detailId = `${ownName}-${option.value}-detail`;
          return (
            <label
              key={option.value}
              className={look.option}
              data-disabled={look.marksDisabled && (disabled || option.disabled) ? "" : undefined}
            >
              <input
                className={look.input}
                type="radio"
                name={name ?? ownName}
                value={option.value}
                checked={option.value === value}
                disabled={option.disabled}
                aria-labelledby={labelId}
                aria-describedby={option.detail ? detailId : undefined}
                onChange={() => onChange(option.value)}
              />
              <span className={look.text}>
                <span id={labelId} className={look.label}>
                  {option.label}
                </span>
                {option.detail && (
                  <span id={detailId} className={look.detail}>
                    {option.detail}
                  </span>
                )}
              </span>
            </label>
          );
        })}
      </div>
      {help && (
        <p id={helpId} className="kit-field__note kit-choices__help">
          {help}
        </p>
      )}
    </fieldset>
  );
}

/** A titled group of radio options, each with an optional detail line. */
export function RadioGroup<V extends string>(props: ChoiceGroupProps<V>) {
  return <ChoiceGroup look={looks.radio} {...props} />;
}

/** The same choice as RadioGroup, drawn as equal joined segments. */
export function SegmentedControl<V extends string>(props: ChoiceGroupProps<V>) {
  return <ChoiceGroup look={looks.segment} {...props} />;
}

export interface SwitchRowProps {
  label: string;
  detail?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}

/** A label with its detail on the left and an on/off switch on the right. */
export function SwitchRow({ label, detail, checked, onChange, disabled }: SwitchRowProps) {
  const ownId = useId();
  return (
    <div className="kit-switch-row">
      <span className="kit-switch-row__text">
        <span id={`${ownId}-label`} className="kit-switch-row__label">
          {label}
        </span>
        {detail && (
          <span id={`${ownId}-detail`} className="kit-field__note">
            {detail}
          </span>
        )}
      </span>
      <button
        type="button"
        role="switch"
        className="kit-switch"
        aria-checked={checked}
        aria-labelledby={`${ownId}-label`}
        aria-describedby={detail ? `${ownId}-detail` : undefined}
        disabled={disabled}
        onClick={() => onChange(!checked)}
      >
        <span className="kit-switch__knob" aria-hidden="true" />
      </button>
    </div>
  );
}
