import { useState, useSyncExternalStore } from "react";
import { useLocation, useNavigate } from "react-router";
import { channels } from "../../core/channels/channels";
import type { InvitePreview } from "../../core/channels/records";
import { AlertLine, Button, LinkButton, ViewHeader } from "../../kit";
import { InviteSummary } from "./InviteSummary";
import { inviteFailureText, readInviteCode } from "./inviteRules";
import { usePreview } from "./usePreview";
import "./invites.css";

/** The page an invite link opens: where it leads, and joining. */
export function InvitePage() {
  const code = readInviteCode(useLocation().hash);
  return (
    <div className="invites-page">
      <ViewHeader title="Invite" leading="personAdd" />
      {/* A new code is a new invite: nothing of the last one carries over. */}
      <InviteCard key={code ?? ""} code={code} />
    </div>
  );
}

function InviteCard({ code }: { code: string | null }) {
  const preview = usePreview(code);
  return (
    <section className="invites-page__card" aria-label="Invite">
      {preview.status === "loading" && <p className="invites-note">Loading the invite…</p>}
      {preview.status === "failed" && (
        <>
          <AlertLine>{preview.problem}</AlertLine>
          <div className="invites-actions">
            <LinkButton to="/friends">Go home</LinkButton>
          </div>
        </>
      )}
      {preview.status === "ready" && code !== null && (
        <ReadyInvite code={code} preview={preview.preview} />
      )}
    </section>
  );
}

function ReadyInvite({ code, preview }: { code: string; preview: InvitePreview }) {
  const navigate = useNavigate();
  const list = useSyncExternalStore(channels.subscribeChannels, channels.channelsState);
  const member = list.value.some((channel) => channel.id === preview.channel.id);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const join = async () => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      const channel = await channels.acceptInviteCode(code);
      void navigate(`/channels/${encodeURIComponent(channel.id)}`, { replace: true });
    } catch (refusal) {
      setBusy(false);
      setFailure(inviteFailureText(refusal));
    }
  };

  return (
    <>
      <InviteSummary preview={preview} />
      <AlertLine>{failure}</AlertLine>
      {member && !busy ? (
        <>
          <p>You are a member already.</p>
          <div className="invites-actions">
            <LinkButton
              variant="primary"
              to={`/channels/${encodeURIComponent(preview.channel.id)}`}
              replace
            >
              Open channel
            </LinkButton>
          </div>
        </>
      ) : (
        <div className="invites-actions">
          <Button onClick={() => void navigate("/friends")}>Not now</Button>
          <Button variant="primary" disabled={busy} onClick={join}>
            {busy ? "Joining…" : "Join channel"}
          </Button>
        </div>
      )}
    </>
  );
}
