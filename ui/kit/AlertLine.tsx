import type { ReactNode } from "react";
import "./AlertLine.css";

/** The alert line of a form or dialog: a failure that belongs to no field. */
export function AlertLine({ children }: { children?: ReactNode }) {
  return (
    <div role="alert" className="kit-alert">
      {children}
    </div>
  );
}
