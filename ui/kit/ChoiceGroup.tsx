import { useId, type ReactNode } from "react";
import "./ChoiceGroup.css";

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
