import { useRef, type ReactNode } from "react";
import { Button, type ButtonProps } from "./Button";

export interface FileButtonProps extends Omit<ButtonProps, "onClick" | "onChange" | "children"> {
  /** The media types the system's file chooser offers, as in the input's accept attribute. */
  accept: string;
  /** The chosen file; the chooser is reset first, so the same file can be chosen again. */
  onChoose: (file: File) => void;
  children: ReactNode;
}

/** A button that opens the system's file chooser for one file. */
export function FileButton({ accept, onChoose, disabled, children, ...button }: FileButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <Button {...button} disabled={disabled} onClick={() => input.current?.click()}>
        {children}
      </Button>
      <input
        ref={input}
        type="file"
        accept={accept}
        hidden
        tabIndex={-1}
        aria-hidden="true"
        disabled={disabled}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file) onChoose(file);
        }}
      />
    </>
  );
}
