import type { ComponentPropsWithRef, ReactNode } from "react";
import "./Form.css";

export interface FormProps extends Omit<
  ComponentPropsWithRef<"form">,
  "className" | "style" | "noValidate"
> {
  children?: ReactNode;
}

/** A form's stack of fields. Browser validation is off: the screens' own rules check. */
export function Form(props: FormProps) {
  return <form className="kit-form" noValidate {...props} />;
}

/** The row of a form's submit button. */
export function FormActions({ children }: { children: ReactNode }) {
  return <div className="kit-form__actions">{children}</div>;
}

/**
 * One line of text in a form, as wide as its text. It keeps its height while empty, so that
 * content arriving later (a link that depends on the service's features) moves nothing.
 */
export function FormLine({ children }: { children?: ReactNode }) {
  return <div className="kit-form__line">{children}</div>;
}
