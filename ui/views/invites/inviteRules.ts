// The rules of invites: the choices a new link offers, how a link and its code are written and
// read back, and the texts that tell an invite's state.
import { serviceOrigin } from "../../core/api";
import type { Invite } from "../../core/channels/records";
import type { DirectInvite, InviteStatus } from "../../core/directChats/records";
import type { HostPlatform } from "../../core/host";
import { channelFailureText, failureCode, generalFailureText } from "../rules";

export interface ExpiryChoice {
  label: string;
  seconds: number;
}

export const expiryChoices: readonly ExpiryChoice[] = [
  { label: "1 hour", seconds: 3600 },
  { label: "1 day", seconds: 86400 },
  { label: "7 days", seconds: 604800 },
  { label: "30 days", seconds: 2592000 },
];
export const linkExpiryStart = 604800;
// An invite sent to a friend always works for 7 days.
export const friendInviteSeconds = 604800;

export const useLimitChoices: readonly number[] = [0, 1, 5, 10, 25, 100];
export const useLimitLabel = (limit: number) => (limit === 0 ? "No limit" : String(limit));

const appNames: Record<HostPlatform, string> = { linux: "Linux", windows: "Windows" };

// Where the one who gets the link pastes it: the app named as the one this page runs in.
export function joinHint(platform: HostPlatform | null): string {
  const app = platform ? `the ${appNames[platform]} app` : "the Quib app";
  return `In ${app}, paste it under + › Join a channel.`;
}

export function inviteLink(code: string, origin = serviceOrigin()): string {
  return `${origin}/invite#${code}`;
}

// A whole link or a bare code, as pasted: spaces, line breaks and lower case do not matter.
export function readInviteCode(text: string): string | null {
  const fragment = text.slice(text.lastIndexOf("#") + 1);
  const code = fragment.replace(/[^A-Za-z0-9]/g, "").toUpperCase();
  return /^[A-Z2-7]{26}$/.test(code) ? code : null;
}

// The code of an invite link that a signed-out user was sent away from.
export function redirectInviteCode(
  from: { pathname: string; hash: string } | undefined,
): string | null {
  if (from === undefined || from.pathname !== "/invite" || from.hash === "") return null;
  return readInviteCode(from.hash);
}

const units = [
  { name: "day", ms: 86400000 },
  { name: "hour", ms: 3600000 },
  { name: "minute", ms: 60000 },
] as const;

export function expiryText(expiresAt: string, now: number): string {
  const left = Date.parse(expiresAt) - now;
  if (!(left > 0)) return "Expired";
  const unit = units.find((entry) => entry.ms <= left) ?? units[2];
  const n = Math.max(1, Math.round(left / unit.ms));
  return `Expires in ${n} ${unit.name}${n === 1 ? "" : "s"}`;
}

export function usesText({ uses, maxUses }: Pick<Invite, "uses" | "maxUses">): string {
  if (maxUses === undefined) {
    if (uses === 0) return "Not used yet";
    return `Used ${uses} time${uses === 1 ? "" : "s"}`;
  }
  return `${uses} of ${maxUses} use${maxUses === 1 ? "" : "s"}`;
}

export function reachText(expiryLabel: string, limit: number): string {
  if (limit === 0) return `Works for ${expiryLabel}, for anyone who has it.`;
  if (limit === 1) return `Works for ${expiryLabel}, for one person.`;
  return `Works for ${expiryLabel}, for up to ${limit} people.`;
}

// What an invite card shows: the invite's status, or `gone` when an action found it no longer open.
export type CardState = InviteStatus | "gone";

// An open invite whose time is up reads as expired before the service says so.
export function inviteCardState(
  invite: Pick<DirectInvite, "status" | "expiresAt">,
  now: number,
): InviteStatus {
  if (invite.status === "open" && !(Date.parse(invite.expiresAt) > now)) return "expired";
  return invite.status;
}

export function cardStateText(state: CardState, mine: boolean, expiresAt: string, now: number) {
  switch (state) {
    case "open":
      return mine
        ? `Waiting for an answer · ${expiryText(expiresAt, now)}`
        : expiryText(expiresAt, now);
    case "accepted":
      return mine ? "Accepted" : "You joined";
    case "expired":
      return "This invite expired";
    case "withdrawn":
      return "This invite was withdrawn";
    case "gone":
      return "This invite is no longer open";
  }
}

const inviteTexts: Record<string, string> = {
  invite_not_found: "This invite has expired, been used up or been withdrawn. Ask for a new one.",
  removed: "A channel admin removed you from this channel. To come back, ask for a new invite.",
  too_many_channels: "You are in 100 channels. Leave one to join another.",
  too_many_invites: "The channel has 100 invites. Withdraw one first.",
  already_member: "They are a member of this channel already.",
  already_invited: "You have invited them already. The invite is in your direct chat.",
  not_friends: "You are no longer friends, so you cannot invite them.",
};

export function inviteFailureText(failure: unknown): string {
  const code = failureCode(failure);
  if (code === "not_found") return channelFailureText(failure);
  if (code !== undefined && Object.hasOwn(inviteTexts, code)) return inviteTexts[code]!;
  return generalFailureText(failure);
}

export const notWholeText = "This invite link is not whole. Copy all of it, or ask for a new one.";
