import { useId } from "react";
import "./SwitchRow.css";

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
