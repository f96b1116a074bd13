import type { ReactNode } from "react";
import "./ListHeading.css";

export interface ListHeadingProps {
  title: string;
  count?: number;
  /** An action at the right end, such as a small IconButton. */
  action?: ReactNode;
  level?: 2 | 3;
  id?: string;
}

/** A small upper-case heading over a list, with an optional count. */
export function ListHeading({ title, count, action, level = 2, id }: ListHeadingProps) {
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <div className="kit-list-heading">
      <Heading id={id} className="kit-list-heading__title">
        {title}
        {count !== undefined && <span className="kit-list-heading__count">{` · ${count}`}</span>}
      </Heading>
      {action}
    </div>
  );
}
