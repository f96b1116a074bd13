import { ApiError } from "../../core/api";
import { failureCode, generalFailureText } from "../rules";

// Why a message was not sent, in one sentence; `goneText` names what disappeared.
export function sendFailureText(failure: unknown, goneText: string): string {
  switch (failureCode(failure)) {
    case "rate_limited":
      return "You are sending messages too fast. Wait a moment.";
    case "invalid_message":
      return `It was refused: ${(failure as ApiError).message}.`;
    case "not_found":
      return goneText;
    case "not_friends":
      return "You are no longer friends.";
    default:
      return generalFailureText(failure);
  }
}
