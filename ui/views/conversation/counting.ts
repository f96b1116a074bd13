// What the composer counts and says about the text being written.

export const messageLimit = 4000;

// Code points of the trimmed text: an emoji is one character, as the service counts it.
export function composerCount(text: string): number {
  return Array.from(text.trim()).length;
}

const characters = (n: number) => (n === 1 ? `${n} character` : `${n} characters`);

export type ComposerNote = { text: string; warning: boolean } | null;

export interface ComposerNoteInput {
  text: string;
  closedText: string | null;
  failedText: string | null;
}

export function composerNote({ text, closedText, failedText }: ComposerNoteInput): ComposerNote {
  if (closedText !== null) return { text: closedText || "You cannot write here.", warning: false };
  const remaining = messageLimit - composerCount(text);
  if (remaining < 0) return { text: `${characters(-remaining)} too long`, warning: true };
  if (remaining <= 500) return { text: `${characters(remaining)} left`, warning: false };
  if (failedText !== null)
    return { text: `Your message was not sent. ${failedText}`, warning: false };
  return null;
}

export function canSend(text: string, closed: boolean): boolean {
  const count = composerCount(text);
  return !closed && count > 0 && count <= messageLimit;
}
