import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { channels } from "../../core/channels/channels";
import type { Invite } from "../../core/channels/records";
import { useKeyedState } from "../../core/hooks";
import { hostInfo } from "../../core/host";
import { signedInUserId } from "../../core/session";
import {
  AlertLine,
  Avatar,
  Button,
  Dialog,
  ListHeading,
  Row,
  RowList,
  SelectField,
  TextField,
} from "../../kit";
import {
  expiryChoices,
  expiryText,
  inviteFailureText,
  inviteLink,
  joinHint,
  linkExpiryStart,
  reachText,
  useLimitChoices,
  useLimitLabel,
  usesText,
} from "./inviteRules";
import { avatarSource, displayName } from "../../core/profile";
import { failureCode } from "../rules";
import { InviteFriends } from "./InviteFriends";
import "./invites.css";

export interface InviteDialogProps {
  channelId: string;
  open: boolean;
  onClose: () => void;
}

/** The invite dialog of a channel: create a link, and see and withdraw the open invites. */
export function InviteDialog({ open, ...props }: InviteDialogProps) {
  // Each opening mounts afresh: the created link is gone once the dialog closed.
  return open ? <OpenInviteDialog {...props} /> : null;
}

type InviteList =
  { status: "loading" } | { status: "failed" } | { status: "ready"; invites: readonly Invite[] };

interface CreatedLink {
  link: string;
  reach: string;
}

const expiryOptions = expiryChoices.map((choice) => ({
  value: String(choice.seconds),
  label: choice.label,
}));
const limitOptions = useLimitChoices.map((limit) => ({
  value: String(limit),
  label: useLimitLabel(limit),
}));

function OpenInviteDialog({ channelId, onClose }: Omit<InviteDialogProps, "open">) {
  const list = useSyncExternalStore(channels.subscribeChannels, channels.channelsState);
  const channelName = list.value.find((channel) => channel.id === channelId)?.name ?? "";
  const members = useKeyedState(channels.members, channelId);
  const admin = members.status === "ready" && channels.myRole(members.value) === "admin";

  const [alert, setAlert] = useState<string | null>(null);
  const [seconds, setSeconds] = useState(linkExpiryStart);
  const [limit, setLimit] = useState(0);
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState<CreatedLink | null>(null);
  const [invites, setInvites] = useState<InviteList>({ status: "loading" });

  // Loaded on opening and after each invite to a friend; only the newest answer counts.
  const loads = useRef(0);
  const loadInvites = useCallback(() => {
    const load = ++loads.current;
    channels.listInvites(channelId).then(
      (answer) => load === loads.current && setInvites({ status: "ready", invites: answer }),
      () => load === loads.current && setInvites({ status: "failed" }),
    );
  }, [channelId]);
  useEffect(() => {
    loadInvites();
    // A closed dialog takes no answer: the count moves past the loads in flight.
    const counter = loads;
    return () => void ++counter.current;
  }, [loadInvites]);

  const memberIds = useMemo(
    () => new Set(members.status === "ready" ? members.value.map((member) => member.user.id) : []),
    [members],
  );
  const me = signedInUserId();
  const invitedIds = useMemo(
    () =>
      new Set(
        invites.status === "ready"
          ? invites.invites.flatMap((invite) =>
              invite.createdBy.id === me && invite.invitedUser ? [invite.invitedUser.id] : [],
            )
          : [],
      ),
    [invites, me],
  );

  const create = async () => {
    if (creating) return;
    setCreating(true);
    setAlert(null);
    try {
      const answer = await channels.createInvite(channelId, seconds, limit);
      const label = expiryChoices.find((choice) => choice.seconds === seconds)?.label ?? "";
      setCreated({ link: inviteLink(answer.code), reach: reachText(label, limit) });
      setInvites((shown) =>
        shown.status !== "ready" || shown.invites.some((entry) => entry.id === answer.invite.id)
          ? shown
          : { status: "ready", invites: [...shown.invites, answer.invite] },
      );
    } catch (failure) {
      setAlert(inviteFailureText(failure));
    } finally {
      setCreating(false);
    }
  };

  const withdrawn = (inviteId: string) =>
    setInvites((shown) =>
      shown.status === "ready"
        ? { status: "ready", invites: shown.invites.filter((entry) => entry.id !== inviteId) }
        : shown,
    );

  return (
    <Dialog
      open
      onClose={onClose}
      title={`Invite people to ${channelName}`}
      description="Invite friends in your direct chats, or create a link that anyone can use. Someone without an account creates one first."
    >
      <div className="invites-dialog">
        <AlertLine>{alert}</AlertLine>
        <InviteFriends
          channelId={channelId}
          memberIds={memberIds}
          invitedIds={invitedIds}
          onInvited={loadInvites}
          onAlert={setAlert}
        />
        <section className="invites-section">
          <ListHeading title="Invite link" />
          <div className="invites-choices">
            <SelectField
              label="Expires after"
              options={expiryOptions}
              value={String(seconds)}
              onChange={(event) => setSeconds(Number(event.target.value))}
            />
            <SelectField
              label="Max uses"
              options={limitOptions}
              value={String(limit)}
              onChange={(event) => setLimit(Number(event.target.value))}
            />
          </div>
          <div>
            <Button variant="primary" icon="personAdd" disabled={creating} onClick={create}>
              {creating ? "Creating…" : created ? "Create another link" : "Create invite link"}
            </Button>
          </div>
          {created && <CreatedLinkPanel key={created.link} created={created} />}
        </section>
        <InviteListSection
          admin={admin}
          invites={invites}
          onWithdrawn={withdrawn}
          onFailure={setAlert}
          channelId={channelId}
        />
      </div>
    </Dialog>
  );
}

function CreatedLinkPanel({ created }: { created: CreatedLink }) {
  const field = useRef<HTMLInputElement>(null);
  const [copy, setCopy] = useState<"idle" | "copied" | "refused">("idle");

  const copyLink = async () => {
    try {
      await navigator.clipboard.writeText(created.link);
      setCopy("copied");
    } catch {
      field.current?.focus();
      field.current?.select();
      setCopy("refused");
    }
  };

  return (
    <div className="invites-created">
      <div className="invites-created__row">
        <TextField
          ref={field}
          label="Invite link"
          value={created.link}
          readOnly
          onFocus={(event) => event.currentTarget.select()}
        />
        <Button icon={copy === "copied" ? "check" : "copy"} onClick={copyLink}>
          {copy === "copied" ? "Copied" : "Copy"}
        </Button>
      </div>
      <p role="status" className="invites-note">
        {copy === "refused"
          ? "Quib could not copy it. The link is selected: press Ctrl+C."
          : `${created.reach} Copy it now: Quib shows it only once. ${joinHint(hostInfo()?.platform ?? null)}`}
      </p>
    </div>
  );
}

function InviteListSection({
  admin,
  invites,
  channelId,
  onWithdrawn,
  onFailure,
}: {
  admin: boolean;
  invites: InviteList;
  channelId: string;
  onWithdrawn: (inviteId: string) => void;
  onFailure: (text: string | null) => void;
}) {
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const me = signedInUserId();
  // The texts count in days, hours and minutes: the time the list was opened is close enough.
  const [now] = useState(Date.now);

  const withdraw = async (invite: Invite) => {
    if (busy.has(invite.id)) return;
    setBusy((ids) => new Set(ids).add(invite.id));
    onFailure(null);
    try {
      await channels.withdrawInvite(channelId, invite.id);
      onWithdrawn(invite.id);
    } catch (failure) {
      // Gone already is what the user asked for.
      if (failureCode(failure) === "invite_not_found") onWithdrawn(invite.id);
      else onFailure(inviteFailureText(failure));
    } finally {
      setBusy((ids) => {
        const rest = new Set(ids);
        rest.delete(invite.id);
        return rest;
      });
    }
  };

  return (
    <section className="invites-section" aria-label={admin ? "Invites" : "Your invites"}>
      <ListHeading
        title={admin ? "Invites" : "Your invites"}
        count={invites.status === "ready" ? invites.invites.length : undefined}
      />
      {invites.status === "loading" && <p className="invites-note">Loading invites…</p>}
      {invites.status === "failed" && (
        <p className="invites-note">Quib could not load the invites. Check your connection.</p>
      )}
      {invites.status === "ready" && invites.invites.length === 0 && (
        <p className="invites-note">
          {admin ? "This channel has no invites." : "You have no invites here."}
        </p>
      )}
      {invites.status === "ready" && invites.invites.length > 0 && (
        <RowList aria-label="Invites">
          {invites.invites.map((invite) => {
            const name = displayName(invite.createdBy);
            const detail = invite.invitedUser
              ? `For ${displayName(invite.invitedUser)} · ${expiryText(invite.expiresAt, now)}`
              : `${expiryText(invite.expiresAt, now)} · ${usesText(invite)}`;
            return (
              <Row
                key={invite.id}
                tall
                leading={
                  <Avatar
                    id={invite.createdBy.id}
                    name={name}
                    src={avatarSource(invite.createdBy)}
                    size={28}
                    surface="surface-3"
                  />
                }
                label={invite.createdBy.id === me ? `${name} (you)` : name}
                detail={detail}
                actions={
                  <Button
                    variant="danger"
                    size="small"
                    disabled={busy.has(invite.id)}
                    aria-label={`Withdraw invite by ${name}: ${detail}`}
                    onClick={() => void withdraw(invite)}
                  >
                    {busy.has(invite.id) ? "Withdrawing…" : "Withdraw"}
                  </Button>
                }
              />
            );
          })}
        </RowList>
      )}
    </section>
  );
}
