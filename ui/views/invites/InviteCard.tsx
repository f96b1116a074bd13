import { useEffect, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { channels } from "../../core/channels/channels";
import type { DirectInvite } from "../../core/directChats/records";
import { signedInUserId } from "../../core/session";
import { AlertLine, Button, ChannelTile, LinkButton } from "../../kit";
import { failureCode } from "../rules";
import { cardStateText, inviteCardState, inviteFailureText, type CardState } from "./inviteRules";
import "./InviteCard.css";

// Timers cannot wait longer than this; a later expiry is checked again when it fires.
const longestWait = 2147483647;
// Drawn again just after the expiry, so the date is surely past by then.
const afterExpiry = 50;

type Outcome = Extract<CardState, "accepted" | "withdrawn" | "gone">;

export interface InviteCardProps {
  invite: DirectInvite;
  // The author of the message that carries the invite: its sender.
  authorId: string;
}

/** A channel invite sent in a direct chat: where it leads, how it stands, and joining or withdrawing. */
export function InviteCard({ invite, authorId }: InviteCardProps) {
  const navigate = useNavigate();
  const list = useSyncExternalStore(channels.subscribeChannels, channels.channelsState);
  const member = list.value.some((channel) => channel.id === invite.channel.id);
  const mine = authorId === signedInUserId();
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [now, setNow] = useState(Date.now);
  const state: CardState = outcome ?? inviteCardState(invite, now);

  useEffect(() => {
    if (state !== "open") return;
    const left = Date.parse(invite.expiresAt) - Date.now();
    const timer = setTimeout(() => setNow(Date.now()), Math.min(left + afterExpiry, longestWait));
    return () => clearTimeout(timer);
  }, [state, invite.expiresAt, now]);

  const runAction = async (work: () => Promise<void>, goneCodes: readonly string[]) => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await work();
    } catch (refusal) {
      const code = failureCode(refusal);
      if (code !== undefined && goneCodes.includes(code)) setOutcome("gone");
      else setFailure(inviteFailureText(refusal));
    } finally {
      setBusy(false);
    }
  };

  const withdraw = () =>
    runAction(async () => {
      await channels.withdrawInvite(invite.channel.id, invite.id);
      setOutcome("withdrawn");
    }, ["invite_not_found", "not_found"]);

  const join = () =>
    runAction(async () => {
      const channel = await channels.acceptInvite(invite.id);
      setOutcome("accepted");
      void navigate(`/channels/${encodeURIComponent(channel.id)}`);
    }, ["invite_not_found"]);

  const line =
    !mine && member && state === "open"
      ? "You are a member already"
      : cardStateText(state, mine, invite.expiresAt, now);
  const channelPath = `/channels/${encodeURIComponent(invite.channel.id)}`;

  return (
    <section className="invite-card" aria-label={`Invite to join ${invite.channel.name}`}>
      <div className="invite-card__main">
        <ChannelTile id={invite.channel.id} name={invite.channel.name} size={44} />
        <div className="invite-card__text">
          <span className="invite-card__kicker">
            {mine ? "You sent an invite to join" : "Invite to join"}
          </span>
          <span className="invite-card__name" dir="auto">
            {invite.channel.name}
          </span>
          <span
            className="invite-card__state"
            data-closed={state === "open" || state === "accepted" ? undefined : ""}
          >
            {line}
          </span>
        </div>
      </div>
      <AlertLine>{failure}</AlertLine>
      {mine && state === "open" && (
        <div className="invite-card__actions">
          <Button variant="danger" size="small" disabled={busy} onClick={() => void withdraw()}>
            {busy ? "Withdrawing…" : "Withdraw"}
          </Button>
        </div>
      )}
      {!mine && member && (state === "open" || state === "accepted") && (
        <div className="invite-card__actions">
          <LinkButton size="small" to={channelPath}>
            Open channel
          </LinkButton>
        </div>
      )}
      {!mine && !member && state === "open" && (
        <div className="invite-card__actions">
          <Button variant="primary" size="small" disabled={busy} onClick={() => void join()}>
            {busy ? "Joining…" : "Join channel"}
          </Button>
        </div>
      )}
    </section>
  );
}
