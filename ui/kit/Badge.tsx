import { VisuallyHidden } from "./VisuallyHidden";
import "./Badge.css";

/** The number shown on a badge: "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export interface CountBadgeProps {
  count: number;
  /** Read after the number by screen readers, e.g. "friend requests". */
  label: string;
}

/** A pill with a count; nothing at 0. */
export function CountBadge({ count, label }: CountBadgeProps) {
  if (!(count > 0)) return null;
  return (
    <span className="kit-badge">
      {badgeText(count)}
      <VisuallyHidden>{` ${label}`}</VisuallyHidden>
    </span>
  );
}
