import { Fragment, type ReactNode } from "react";
import { Icon } from "../../kit";
import type { User } from "../../core/user";
import type { StatusText } from "./personStatus";
import { shownUsername } from "./rules";

// A person's detail line: the username beside a nickname, then the status (with its icon) and
// whatever else the place adds, joined by " · ".
export function PersonDetail({
  user,
  status,
  after = null,
}: {
  user: User;
  status: StatusText | null;
  after?: string | null;
}) {
  const username = shownUsername(user);
  const parts: ReactNode[] = [];
  if (username !== null) parts.push(username);
  if (status)
    parts.push(
      <span className="people-status">
        {status.icon && <Icon name={status.icon} size={14} />}
        {status.text}
      </span>,
    );
  if (after) parts.push(after);
  return parts.map((part, index) => (
    <Fragment key={index}>
      {index > 0 && " · "}
      {part}
    </Fragment>
  ));
}
