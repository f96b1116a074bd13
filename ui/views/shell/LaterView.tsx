import type { IconName } from "../../kit";
import { EmptyState, ViewHeader } from "../../kit";

// The frame of a signed-in view whose content comes with a later version of Quib: its real
// header and an honest note, never sample data.
export function LaterView({ title, icon }: { title: string; icon: IconName }) {
  return (
    <div className="shell-view">
      <ViewHeader title={title} leading={icon} />
      <EmptyState
        icon={icon}
        title="Not in this version yet"
        text="This part of Quib comes with a later update."
      />
    </div>
  );
}
