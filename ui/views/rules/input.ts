// What a user typed is checked here before anything is sent. Each rule returns the text to show
// under the field, or undefined when the input is accepted. Lengths count code points.

export type RuleResult = string | undefined;

export function codePointLength(text: string): number {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

export const usernameRuleText = "3 to 32 characters: letters a to z, digits, _ and .";

export function normalizeUsername(text: string): string {
  return text.trim().toLowerCase();
}

export function checkUsername(text: string): RuleResult {
  const username = normalizeUsername(text);
  if (username === "") return "Choose a username.";
  if (!/^[a-z0-9_.]{3,32}$/.test(username)) return `Use ${usernameRuleText}`;
  return undefined;
}

// The username is the one typed beside the password; empty where there is none.
export function checkPassword(password: string, username = ""): RuleResult {
  const length = codePointLength(password);
  if (length < 8) return "Use at least 8 characters.";
  if (length > 256) return "Use at most 256 characters.";
  if (password.toLowerCase() === normalizeUsername(username)) {
    return "Use something else than your username.";
  }
  return undefined;
}

export const sampleEmailAddress = "alex@example.org";
export const emailRefusalText = `Use an address such as ${sampleEmailAddress}.`;

// Keeps the case of the local part: only the domain is case-insensitive.
export function normalizeEmail(text: string): string {
  const address = text.trim();
  const at = address.lastIndexOf("@");
  if (at < 0) return address;
  return address.slice(0, at) + address.slice(at).toLowerCase();
}

const atom = "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+";
const label = "[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?";
const topLabel = "[a-z](?:[a-z0-9-]{0,61}[a-z0-9])?";
const emailForm = new RegExp(`^${atom}(?:\\.${atom})*@(?:${label}\\.)+${topLabel}$`);

export function checkEmail(text: string): RuleResult {
  const address = normalizeEmail(text);
  if (address === "") return "Enter an email address.";
  const at = address.lastIndexOf("@");
  if (codePointLength(address) > 254) return emailRefusalText;
  if (at >= 0 && codePointLength(address.slice(0, at)) > 64) return emailRefusalText;
  if (!emailForm.test(address)) return emailRefusalText;
  return undefined;
}

export function normalizeDisplayText(text: string): string {
  return text.trim().replace(/\s+/g, " ");
}

// Controls, private use, lone surrogates and format characters, except the joiners and the
// tag characters that emoji sequences are made of.
const refusedCharacter = /(?!\u200C|\u200D|[\u{E0020}-\u{E007F}])[\p{Cc}\p{Cf}\p{Co}\p{Cs}]/u;

export function checkDisplayText(text: string, max: number): RuleResult {
  const normalized = normalizeDisplayText(text);
  if (codePointLength(normalized) > max) return `Use at most ${max} characters.`;
  if (refusedCharacter.test(normalized)) {
    return "Use letters, digits, punctuation, symbols, emoji and spaces.";
  }
  return undefined;
}

// Channel and room names; the normalized name is the one sent.
export const normalizeName = normalizeDisplayText;

export function checkName(text: string): RuleResult {
  if (normalizeName(text) === "") return "Choose a name.";
  return checkDisplayText(text, 40);
}

// An empty nickname is allowed: it removes the nickname.
export function checkNickname(text: string): RuleResult {
  return checkDisplayText(text, 32);
}

export const pictureTypes = ["image/png", "image/jpeg", "image/webp", "image/gif"] as const;
export const pictureAccept = pictureTypes.join(",");
export const pictureMaxBytes = 8 * 1024 * 1024;

// A file without a type passes the type test; the service decides on it.
export function checkPicture(file: { type: string; size: number }): RuleResult {
  if (file.type !== "" && !(pictureTypes as readonly string[]).includes(file.type)) {
    return "Use a PNG, JPEG, WebP or GIF picture.";
  }
  if (file.size > pictureMaxBytes) return "Use a picture of at most 8 MB.";
  return undefined;
}
