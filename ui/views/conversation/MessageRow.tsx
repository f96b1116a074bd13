import { memo, useContext } from "react";
import { Avatar, Button, Icon, VisuallyHidden } from "../../kit";
import { inviteOf } from "../../core/directChats/records";
import { avatarSource, displayName } from "../../core/profile";
import { InviteCard } from "../invites";
import type { MessageRowData } from "./grouping";
import { MessageText } from "./MessageText";
import { RowRenderProbe } from "./rowProbe";
import { fullTime, messageTime, shortTime } from "./times";

function Time({ sentAt, timeOnly }: { sentAt: string; timeOnly: boolean }) {
  const date = new Date(sentAt);
  return (
    <time className="conv-time" dateTime={sentAt} title={fullTime(date)}>
      {timeOnly ? shortTime(date) : messageTime(date)}
    </time>
  );
}

export function NewDivider() {
  return (
    <div className="conv-new">
      <span>
        New<VisuallyHidden> messages</VisuallyHidden>
      </span>
    </div>
  );
}

export interface MessageRowProps {
  row: MessageRowData;
  followUp: boolean;
  isNew: boolean;
  isAdmin: boolean;
  onRetry: (nonce: string) => void;
  onDiscard: (nonce: string) => void;
}

function PendingLine({
  row,
  onRetry,
  onDiscard,
}: Omit<MessageRowProps, "followUp" | "isNew" | "isAdmin">) {
  const pending = row.pending!;
  if (!pending.failed) return <p className="conv-pending-line">Sending…</p>;
  return (
    <p className="conv-pending-line" data-failed="">
      Not sent. {pending.note}
      <Button variant="ghost" size="small" onClick={() => onRetry(pending.nonce)}>
        Try again
      </Button>
      <Button variant="ghost" size="small" onClick={() => onDiscard(pending.nonce)}>
        Discard
      </Button>
    </p>
  );
}

// One message. Rows are memoised on their own inputs, so a new message draws one row only. Every
// element of a row is drawn for each arriving message, so a row has as few as its look needs: a
// row without the divider is its message, and a first row's avatar is its gutter.
export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { row, followUp, isNew, isAdmin } = props;
  useContext(RowRenderProbe)(row.id);
  const name = displayName(row.author);
  const invite = row.invite === undefined ? null : inviteOf(row);
  const marks = {
    "data-anchor-id": row.id,
    "data-follow-up": followUp ? "" : undefined,
    "data-pending": row.pending ? "" : undefined,
    "data-failed": row.pending?.failed ? "" : undefined,
  };
  const message = (
    <>
      {followUp ? (
        <div className="conv-gutter">
          <Time sentAt={row.sentAt} timeOnly />
        </div>
      ) : (
        <Avatar id={row.author.id} name={name} src={avatarSource(row.author)} size={36} />
      )}
      <div className="conv-body">
        {followUp ? (
          <VisuallyHidden>{name}, </VisuallyHidden>
        ) : (
          <div className="conv-head">
            {name}
            {isAdmin && <Icon name="shield" label="Channel admin" size={14} />}
            <Time sentAt={row.sentAt} timeOnly={false} />
          </div>
        )}
        {invite ? (
          <InviteCard invite={invite} authorId={row.author.id} />
        ) : (
          <MessageText text={row.text} />
        )}
        {row.pending && <PendingLine {...props} />}
      </div>
    </>
  );
  if (!isNew)
    return (
      <div className="conv-row conv-message" {...marks}>
        {message}
      </div>
    );
  return (
    <div className="conv-row" {...marks}>
      <NewDivider />
      <div className="conv-message">{message}</div>
    </div>
  );
});

export interface FoldedRowProps {
  ids: readonly string[];
  authors: number;
  shown: boolean;
  isNew: boolean;
  onToggle: (ids: readonly string[], show: boolean) => void;
}

// Messages of blocked people, folded into one line the user may open.
export const FoldedRow = memo(function FoldedRow({
  ids,
  authors,
  shown,
  isNew,
  onToggle,
}: FoldedRowProps) {
  const count = ids.length;
  return (
    <div className="conv-row" data-anchor-id={shown ? undefined : ids.at(-1)}>
      {isNew && <NewDivider />}
      <div className="conv-folded">
        <Icon name="block" size={16} />
        <span>
          {count === 1 ? "1 message" : `${count} messages`} from{" "}
          {authors === 1 ? "someone" : "people"} you blocked
        </span>
        <Button variant="ghost" size="small" onClick={() => onToggle(ids, !shown)}>
          {shown ? "Hide" : "Show"}
          <VisuallyHidden>{count === 1 ? " it" : " them"}</VisuallyHidden>
        </Button>
      </div>
    </div>
  );
});
