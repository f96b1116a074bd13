// Account operations: e-mail address, data export and deletion, and those that a mailed link or
// the signed-out screens start.
import { apiDownload, apiRequest, ApiError } from "./api";
import { isEmailRecord, type EmailRecord } from "./realtime/events";
import { session } from "./session";

export interface ConfirmedEmail {
  username: string;
  address: string;
}

export interface SoleAdminChannel {
  id: string;
  name: string;
}

export interface AccountOptions {
  request?: typeof apiRequest;
  download?: typeof apiDownload;
  saveFile?: (blob: Blob, fileName: string) => void;
  accountDeleted?: () => Promise<void>;
}

const exportFileName = "quib-data.json";
// Long enough for the browser to have read the bytes into its download.
const releaseAfterMs = 60000;

// Saves the bytes through a download link clicked once; the web view offers the file.
export function saveFile(blob: Blob, fileName: string): void {
  const address = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = address;
  link.download = fileName;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), releaseAfterMs);
}

const emailRecordOf = (answer: unknown): EmailRecord | null =>
  typeof answer === "object" && answer !== null && isEmailRecord(answer) ? answer : null;

export function soleAdminChannels(failure: unknown): SoleAdminChannel[] | null {
  if (!(failure instanceof ApiError) || failure.code !== "sole_admin") return null;
  const listed = (failure.body as { channels?: unknown } | null)?.channels;
  if (!Array.isArray(listed)) return [];
  return listed.flatMap((entry: unknown) => {
    const { id, name } = (typeof entry === "object" && entry !== null ? entry : {}) as Record<
      string,
      unknown
    >;
    return typeof id === "string" && typeof name === "string" ? [{ id, name }] : [];
  });
}

export function isLinkExpired(failure: unknown): boolean {
  return failure instanceof ApiError && failure.code === "link_expired";
}

export function createAccount(options: AccountOptions = {}) {
  const request = options.request ?? apiRequest;
  const download = options.download ?? apiDownload;
  const save = options.saveFile ?? saveFile;
  const accountDeleted = options.accountDeleted ?? session.accountDeleted;

  return {
    // Answers nothing whether or not an account has that address.
    async requestPasswordReset(address: string): Promise<void> {
      await request("POST", "/api/password-resets", { address });
    },

    async confirmEmail(token: string): Promise<ConfirmedEmail> {
      const answer = await request<Partial<Record<keyof ConfirmedEmail, unknown>>>(
        "POST",
        "/api/account/email/confirm",
        { token },
      );
      if (typeof answer?.username !== "string" || typeof answer.address !== "string") {
        throw new TypeError("the service answered without the confirmed address");
      }
      return { username: answer.username, address: answer.address };
    },

    // A refusal "sole_admin" names the channels that need another admin first.
    async deleteAccount(password: string): Promise<void> {
      await request("DELETE", "/api/account", { password });
      await accountDeleted();
    },

    async exportAccountData(): Promise<void> {
      const { blob, fileName } = await download("/api/account/export");
      save(blob, fileName ?? exportFileName);
    },

    // Each answers the e-mail record when the service sent one; otherwise the state follows
    // the service's email.updated event.
    changeEmail: async (address: string, password: string) =>
      emailRecordOf(await request("PUT", "/api/account/email", { address, password })),
    removeEmail: async (password: string) =>
      emailRecordOf(await request("PUT", "/api/account/email", { address: "", password })),
    cancelPendingEmail: async () =>
      emailRecordOf(await request("DELETE", "/api/account/email/pending")),
    resendEmailLink: async () =>
      emailRecordOf(await request("POST", "/api/account/email/pending/resend")),
  };
}

export const account = createAccount();
export const {
  requestPasswordReset,
  confirmEmail,
  deleteAccount,
  exportAccountData,
  changeEmail,
  removeEmail,
  cancelPendingEmail,
  resendEmailLink,
} = account;
