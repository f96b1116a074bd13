import type { ReactNode } from "react";
import { Icon, type IconName } from "./Icon";
import "./EmptyState.css";

export interface EmptyStateProps {
  icon: IconName;
  title: string;
  text?: ReactNode;
  /** A button or link, or several. */
  action?: ReactNode;
  level?: 2 | 3;
}

/** A centred block for a view or list with nothing to show. */
export function EmptyState({ icon, title, text, action, level = 2 }: EmptyStateProps) {
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <div className="kit-empty">
      <div className="kit-empty__tile">
        <Icon name={icon} size={24} />
      </div>
      <Heading className="kit-empty__title">{title}</Heading>
      {text && <p className="kit-empty__text">{text}</p>}
      {action && <div className="kit-empty__action">{action}</div>}
    </div>
  );
}
