// Account operations that a mailed link or the signed-out screens start.
import { apiRequest, ApiError } from "./api";

export interface ConfirmedEmail {
  username: string;
  address: string;
}

// Answers nothing whether or not an account has that address.
export async function requestPasswordReset(address: string): Promise<void> {
  await apiRequest("POST", "/api/password-resets", { address });
}

export async function confirmEmail(token: string): Promise<ConfirmedEmail> {
  const answer = await apiRequest<Partial<Record<keyof ConfirmedEmail, unknown>>>(
    "POST",
    "/api/account/email/confirm",
    { token },
  );
  if (typeof answer?.username !== "string" || typeof answer.address !== "string") {
    throw new TypeError("the service answered without the confirmed address");
  }
  return { username: answer.username, address: answer.address };
}

export function isLinkExpired(failure: unknown): boolean {
  return failure instanceof ApiError && failure.code === "link_expired";
}
