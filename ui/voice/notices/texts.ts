// The one-line notices that say why a call ended or could not start. The voice session decides
// when one shows; these functions decide the words.
import { ApiError, isNetworkFailure } from "../../core/api";
import type { DirectCallEndReason } from "../calls/records";
import type { EndReason } from "../engine/rules";
import { microphonePermissionText } from "../noiseSuppression";

export type CallDirection = "incoming" | "outgoing";

// A direct call that the service ended, seen from the side that placed or received it.
export function directEndedText(
  reason: DirectCallEndReason,
  direction: CallDirection,
  name: string,
): string {
  const outgoing = direction === "outgoing";
  switch (reason) {
    case "declined":
      return outgoing
        ? `${name} declined the call.`
        : `The call from ${name} was declined on another device.`;
    case "cancelled":
      return outgoing ? `The call to ${name} was cancelled on another device.` : `${name} hung up.`;
    case "unanswered":
      return outgoing ? `${name} did not answer.` : `The call from ${name} rang out.`;
    case "ended":
      return `The call with ${name} ended.`;
  }
}

// A call whose media connection ended; leaving on purpose needs no words.
export function mediaEndedText(
  reason: EndReason,
  kind: "room" | "direct",
  nameOrRoom: string,
): string | null {
  if (reason === "left") return null;
  if (kind === "room") {
    const room = nameOrRoom;
    switch (reason) {
      case "removed":
        return `You were taken out of ${room}.`;
      case "deleted":
        return `${room} was deleted.`;
      case "replaced":
        return `You joined ${room} on another device.`;
      case "lost":
        return `The connection to ${room} was lost. Join again when you are back online.`;
    }
  }
  const name = nameOrRoom;
  switch (reason) {
    case "removed":
    case "deleted":
      return `The call with ${name} ended.`;
    case "replaced":
      return `You joined the call with ${name} on another device.`;
    case "lost":
      return `The connection to the call with ${name} was lost.`;
  }
}

const directRefusals = new Map<string, (name: string) => string>([
  ["busy", (name) => `${name} is in another call. Try again later.`],
  ["in_call", () => "You are in a call on another device. Hang up there first."],
  ["not_friends", (name) => `You can only call friends, and ${name} is not one.`],
  ["not_found", (name) => `The call from ${name} ended before you answered.`],
  ["rate_limited", () => "You called too often. Wait a moment, then try again."],
]);

// A direct call that could not start; what the direct call codes do not cover reads as any join.
export function directFailureText(failure: unknown, name: string): string {
  const refusal = failure instanceof ApiError ? directRefusals.get(failure.code) : undefined;
  return refusal ? refusal(name) : joinFailureText(failure);
}

const joinRefusals = new Map([
  ["not_found", "This voice room is gone, or you are no longer in its channel."],
  ["voice_unavailable", "The voice server cannot be reached. Try again in a moment."],
  ["rate_limited", "You joined too often. Wait a moment, then try again."],
]);

// Capture failures are told apart by the name that getUserMedia gives its DOMException.
const captureFailures = new Map([
  ["NotAllowedError", microphonePermissionText("then join again")],
  ["NotFoundError", "No microphone was found. Connect one, then join again."],
  ["NotReadableError", "Your microphone does not work, or another app holds it."],
]);

function captureFailureText(failure: unknown): string | undefined {
  if (typeof failure !== "object" || failure === null) return undefined;
  const name: unknown = (failure as { name?: unknown }).name;
  return typeof name === "string" ? captureFailures.get(name) : undefined;
}

// Any attempt to enter a call that failed.
export function joinFailureText(failure: unknown): string {
  if (failure instanceof ApiError) return joinRefusals.get(failure.code) ?? failure.message;
  const capture = captureFailureText(failure);
  if (capture !== undefined) return capture;
  if (isNetworkFailure(failure)) return "Quib cannot reach the server. Check your connection.";
  return "Quib could not connect to the voice server. Try again in a moment.";
}
