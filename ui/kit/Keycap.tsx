import type { ComponentPropsWithRef } from "react";
import "./Keycap.css";

/** A key name drawn as a keyboard key; pressed, it lights in the voice colour. */
export function Keycap({ label, pressed }: { label: string; pressed?: boolean }) {
  return (
    <kbd className="kit-keycap" data-pressed={pressed ? "" : undefined}>
      {label}
    </kbd>
  );
}

export interface KeycapButtonProps extends Omit<
  ComponentPropsWithRef<"button">,
  "className" | "style" | "children"
> {
  label: string;
  pressed?: boolean;
}

export function KeycapButton({ label, pressed, type = "button", ...rest }: KeycapButtonProps) {
  return (
    <button type={type} className="kit-keycap-button" {...rest}>
      <Keycap label={label} pressed={pressed} />
    </button>
  );
}
