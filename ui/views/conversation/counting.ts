// What the composer counts and says about the text being written.

export const messageLimit = 4000;

// Controls no text needs (C0 but tab and line feed, DEL, C1): the service drops them.
// eslint-disable-next-line no-control-regex -- these controls are what it matches
const needlessControls = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/gu;

// Characters that draw nothing by themselves, as the service reads them: format characters that
// are no number signs, variation selectors, fillers, the blank Braille pattern (and white space).
const invisibleRanges: readonly (readonly [number, number])[] = [
  [0x00ad, 0x00ad],
  [0x034f, 0x034f],
  [0x061c, 0x061c],
  [0x115f, 0x1160],
  [0x17b4, 0x17b5],
  [0x180b, 0x180f],
  [0x200b, 0x200f],
  [0x202a, 0x202e],
  [0x2060, 0x206f],
  [0x2800, 0x2800],
  [0x3164, 0x3164],
  [0xfe00, 0xfe0f],
  [0xfeff, 0xfeff],
  [0xffa0, 0xffa0],
  [0xfff9, 0xfffb],
  [0x13430, 0x1343f],
  [0x1bca0, 0x1bca3],
  [0x1d173, 0x1d17a],
  [0xe0000, 0xe0fff],
];

function drawsNothing(character: string): boolean {
  const code = character.codePointAt(0)!;
  return (
    /^\s$/u.test(character) ||
    invisibleRanges.some(([first, last]) => code >= first && code <= last)
  );
}

// Code points of the trimmed text less its needless controls: an emoji is one character, as the
// service counts it.
export function composerCount(text: string): number {
  return Array.from(text.replace(needlessControls, "").trim()).length;
}

// Only spaces, zero-width and format characters: the service refuses it as empty.
function showsNothing(text: string): boolean {
  return Array.from(text.replace(needlessControls, "")).every(drawsNothing);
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
