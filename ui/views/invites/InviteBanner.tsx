import { useLocation } from "react-router";
import { AlertLine } from "../../kit";
import { readFrom } from "../shell/gateDecisions";
import { InviteSummary } from "./InviteSummary";
import { redirectInviteCode } from "./inviteRules";
import { usePreview } from "./usePreview";
import "./invites.css";

/** The invite a signed-out user opened, shown above the sign-in and registration cards. */
export function useInviteBanner() {
  const code = redirectInviteCode(readFrom(useLocation().state));
  return code === null ? undefined : <InviteBanner key={code} code={code} />;
}

function InviteBanner({ code }: { code: string }) {
  const preview = usePreview(code);
  return (
    <section aria-label="Your invite" className="invites-section">
      {preview.status === "loading" && <p className="invites-note">Loading your invite…</p>}
      {preview.status === "failed" && <AlertLine>{preview.problem}</AlertLine>}
      {preview.status === "ready" && (
        <>
          <InviteSummary preview={preview.preview} compact />
          <p className="invites-note">Create an account or sign in, then join.</p>
        </>
      )}
    </section>
  );
}
