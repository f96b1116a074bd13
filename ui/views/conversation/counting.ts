// What the composer counts and says about the text being written.

export const messageLimit = 4000;

// Controls no text needs (C0 but tab and line feed, DEL, C1): the service drops them.
// eslint-disable-next-line no-control-regex -- these controls are what it matches
const needlessControls = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/gu;

// Characters that draw nothing by themselves, as the service reads them: white space, the
// default-ignorable ones (format characters, joiners, selectors, tags, fillers), the blank Braille
// pattern and the annotation and hieroglyph format controls.
const drawsNothing =
  /^[\s\p{Default_Ignorable_Code_Point}\u2800\ufff9-\ufffb\u{13430}-\u{1343f}]$/u;

// Code points of the trimmed text less its needless controls: an emoji is one character, as the
// service counts it.
export function composerCount(text: string): number {
  return Array.from(text.replace(needlessControls, "").trim()).length;
}

// Only spaces, zero-width and format characters: the service refuses it as empty.
function showsNothing(text: string): boolean {
  return Array.from(text.replace(needlessControls, "")).every((character) =>
    drawsNothing.test(character),
  );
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
  return !closed && count > 0 && count <= messageLimit && !showsNothing(text);
}
