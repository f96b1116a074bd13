import { Link } from "react-router";
import { EmptyState, ViewHeader } from "../../kit";

export function NotFoundView() {
  return (
    <div className="shell-view">
      <ViewHeader title="Not found" />
      <EmptyState
        icon="back"
        title="Nothing here"
        text="The link may be old, or the room was removed."
        action={<Link to="/friends">Go to your friends</Link>}
      />
    </div>
  );
}
