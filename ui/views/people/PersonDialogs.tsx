import { useState, type ReactNode } from "react";
import { blockUser, unblockUser } from "../../core/friends/blocks";
import { removeFriend } from "../../core/friends/friends";
import { displayName } from "../../core/profile";
import type { User } from "../../core/user";
import type { MenuActionItem, MenuEntry } from "../../kit";
import { ConfirmDialog } from "../dialogs/ConfirmDialog";
import { blockFailureText, friendFailureText } from "../rules";

export type PersonAction = { kind: "block" | "unblock" | "remove"; user: User };

function dialogTexts({ kind, user }: PersonAction) {
  const name = displayName(user);
  switch (kind) {
    case "block":
      return {
        title: `Block ${name}?`,
        description: `You stop being friends, and neither of you can write in your direct chat. You no longer get their friend requests, and their messages in channels you share are collapsed. ${name} is not told. You can unblock them on the Friends page.`,
        confirm: "Block",
        busy: "Blocking…",
        danger: true,
        run: () => blockUser(user.id),
        failureText: blockFailureText,
      };
    case "unblock":
      return {
        title: `Unblock ${name}?`,
        description:
          "Their friend requests reach you again, and their messages in channels you share show. You do not become friends again: one of you has to send a request.",
        confirm: "Unblock",
        busy: "Unblocking…",
        danger: false,
        run: () => unblockUser(user.id),
        failureText: blockFailureText,
      };
    case "remove":
      return {
        title: `Remove ${name} as a friend?`,
        description:
          "You leave each other's friends lists, and neither of you can write in your direct chat. You both keep what you wrote there. Either of you can send a new request later.",
        confirm: "Remove friend",
        busy: "Removing…",
        danger: true,
        run: () => removeFriend(user.id),
        failureText: friendFailureText,
      };
  }
}

// The block, unblock and remove-friend confirmations of one view. The dialog keeps showing the
// last action while it closes.
export function usePersonDialogs(): { choose: (action: PersonAction) => void; dialogs: ReactNode } {
  const [chosen, setChosen] = useState<PersonAction | null>(null);
  const [open, setOpen] = useState(false);
  const choose = (action: PersonAction) => {
    setChosen(action);
    setOpen(true);
  };
  const texts = chosen && dialogTexts(chosen);
  const dialogs = texts && (
    <ConfirmDialog
      open={open}
      onClose={() => setOpen(false)}
      title={texts.title}
      description={texts.description}
      confirmLabel={texts.confirm}
      busyLabel={texts.busy}
      danger={texts.danger}
      onConfirm={texts.run}
      failureText={texts.failureText}
    />
  );
  return { choose, dialogs };
}

// "Block…" for a person not blocked, "Unblock…" for a blocked one; both open the block dialog.
export function blockEntry(
  user: User,
  blocked: boolean,
  choose: (action: PersonAction) => void,
): MenuEntry {
  const entry: MenuActionItem = blocked
    ? { label: "Unblock…", icon: "block", onSelect: () => choose({ kind: "unblock", user }) }
    : {
        label: "Block…",
        icon: "block",
        danger: true,
        onSelect: () => choose({ kind: "block", user }),
      };
  return { kind: "action", ...entry };
}
