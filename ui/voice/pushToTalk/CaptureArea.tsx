import { useEffect, useEffectEvent, useRef, type KeyboardEvent } from "react";
import { Keycap } from "../../kit";
import { bindingLabel, eventBinding } from "./listener";
import "./pushToTalk.css";

export interface CaptureAreaProps {
  binding: string;
  onPick: (binding: string) => void;
  onCancel: () => void;
}

// Waits for the new push-to-talk key or mouse button. Keys count while it has the focus; named
// mouse buttons anywhere in the window, while left and right clicks keep working (on Cancel too).
export function CaptureArea({ binding, onPick, onCancel }: CaptureAreaProps) {
  const ref = useRef<HTMLButtonElement>(null);
  const pick = useEffectEvent(onPick);
  const label = bindingLabel(binding);

  useEffect(() => {
    ref.current?.focus();
  }, []);

  useEffect(() => {
    const onMouseUp = (event: MouseEvent) => {
      const picked = eventBinding(event);
      if (picked === null) return;
      event.preventDefault();
      pick(picked);
    };
    window.addEventListener("mouseup", onMouseUp, true);
    return () => window.removeEventListener("mouseup", onMouseUp, true);
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Tab") return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape") {
      onCancel();
      return;
    }
    const picked = eventBinding(event);
    if (picked !== null) onPick(picked);
  };

  return (
    <div className="ptt-capture">
      <button
        ref={ref}
        type="button"
        className="ptt-capture__button"
        data-autofocus=""
        aria-label={`Press the new push-to-talk key or mouse button. The current key is ${label}.`}
        onKeyDown={onKeyDown}
      >
        <Keycap label={label} />
        <span className="ptt-capture__prompt">Press a key or mouse button</span>
      </button>
      <p className="ptt-capture__note">The left and right mouse buttons can't be used.</p>
    </div>
  );
}
