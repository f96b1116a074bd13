// Turns a failed call into the one sentence the user reads. A failure that is no ApiError means
// the request never got an answer.
import { ApiError } from "../../core/api";

export function retryWhen(retryAfter: number | null | undefined): string {
  if (retryAfter === null || retryAfter === undefined) return "later";
  const minutes = Math.ceil(retryAfter / 60);
  return minutes <= 1 ? "in a minute" : `in ${minutes} minutes`;
}

export function generalFailureText(failure: unknown): string {
  if (!(failure instanceof ApiError)) {
    return "Quib could not be reached. Check your connection and try again.";
  }
  if (failure.code === "rate_limited") {
    return `Too many attempts. Try again ${retryWhen(failure.retryAfter)}.`;
  }
  if (failure.status >= 500) return "Quib could not finish that. Try again in a moment.";
  return "Quib could not accept that. Reload the page and try again.";
}

export function failureCode(failure: unknown): string | undefined {
  return failure instanceof ApiError ? failure.code : undefined;
}

function byCode(texts: Record<string, string>) {
  return (failure: unknown): string => {
    const code = failureCode(failure);
    return (
      (code !== undefined && Object.hasOwn(texts, code) && texts[code]) ||
      generalFailureText(failure)
    );
  };
}

export const channelFailureText = byCode({
  last_admin: "You are the only channel admin. Make another member a channel admin first.",
  forbidden: "Only channel admins can do that.",
  not_found: "That is gone already. Someone else may have changed the channel.",
  too_many_channels: "You are in 100 channels. Leave one to create another.",
  too_many_rooms: "This channel has 100 rooms. Delete one to create another.",
});

export const friendFailureText = byCode({
  no_user: "No one has that username. Check the spelling.",
  own_username: "That is your own username.",
  already_friends: "You are friends already.",
  already_asked: "You have sent them a request already.",
  too_many_friends: "One of you has 1000 friends, the most anyone can have.",
  too_many_waiting: "You have 100 requests waiting for an answer. Cancel one first.",
  blocked: "You have blocked them. Unblock them first.",
  not_found: "That is gone already. It may have changed on another device.",
});

export const blockFailureText = byCode({
  own_user: "You cannot block yourself.",
  too_many_blocked: "You have blocked 1000 people, the most anyone can. Unblock someone first.",
  not_found: "That account is gone.",
});

// For refusals whose message the service writes for the user (invalid_name, invalid_nickname,
// invalid_avatar): shown as a sentence under the field.
export function serverMessageAsFieldError(message: string): string {
  const text = message.trim();
  if (text === "") return "Quib could not accept that. Reload the page and try again.";
  const first = String.fromCodePoint(text.codePointAt(0)!);
  const sentence = first.toUpperCase() + text.slice(first.length);
  return sentence.endsWith(".") ? sentence : `${sentence}.`;
}
