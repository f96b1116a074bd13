import { useState } from "react";
import type { InvitePreview } from "../../core/channels/records";
import { ChannelTile } from "../../kit";
import { displayName } from "../../core/profile";
import { expiryText } from "./inviteRules";

/** Where an invite leads: the channel, who invited, how many are in it, how long it works. */
export function InviteSummary({
  preview,
  compact = false,
}: {
  preview: InvitePreview;
  compact?: boolean;
}) {
  const { channel, members, invitedBy, expiresAt } = preview;
  const [now] = useState(Date.now);
  return (
    <div className="invites-summary" data-compact={compact ? "" : undefined}>
      <ChannelTile id={channel.id} name={channel.name} size={compact ? 44 : 64} />
      <div className="invites-summary__text">
        <span className="invites-summary__kicker">{`${displayName(invitedBy)} invited you to join`}</span>
        <span className="invites-summary__name" dir="auto">
          {channel.name}
        </span>
        <span className="invites-summary__detail">
          {`${members} member${members === 1 ? "" : "s"} · ${expiryText(expiresAt, now)}`}
        </span>
      </div>
    </div>
  );
}
