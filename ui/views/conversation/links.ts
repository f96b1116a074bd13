// Splits a message text into plain runs, links and mentions. Only http and https addresses with a
// host become links, so no other scheme (javascript:, data:, file:) can ever be opened from text.

export type TextPart =
  | { kind: "text"; text: string }
  | { kind: "link"; text: string; href: string }
  | { kind: "mention"; text: string };

const linkRun = /\bhttps?:\/\/[^\s<>"]*/giu;
const mention = /(?<![\p{L}\p{N}_])@[\p{L}\p{N}_-]+/gu;
const trailing = new Set([".", ",", ":", ";", "!", "?", "'", "*", "_", "~"]);
const openers: Record<string, string> = { ")": "(", "]": "[", "}": "{" };

const occurrences = (text: string, char: string) => text.split(char).length - 1;

// Drops punctuation that ends a sentence rather than the address, and closing brackets that close
// something opened before the address.
export function trimRun(run: string): string {
  let end = run.length;
  while (end > 0) {
    const last = run[end - 1]!;
    const kept = run.slice(0, end);
    const opener = openers[last];
    if (trailing.has(last) || (opener && occurrences(kept, last) > occurrences(kept, opener)))
      end--;
    else break;
  }
  return run.slice(0, end);
}

function linkTarget(text: string): string | null {
  try {
    const url = new URL(text);
    if ((url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "")
      return url.href;
  } catch {
    // Not an address: the run stays plain text.
  }
  return null;
}

function withMentions(text: string, parts: TextPart[]) {
  let from = 0;
  for (const found of text.matchAll(mention)) {
    if (found.index > from) parts.push({ kind: "text", text: text.slice(from, found.index) });
    parts.push({ kind: "mention", text: found[0] });
    from = found.index + found[0].length;
  }
  if (from < text.length) parts.push({ kind: "text", text: text.slice(from) });
}

export function textParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let plainFrom = 0;
  for (const found of text.matchAll(linkRun)) {
    const run = trimRun(found[0]);
    const href = linkTarget(run);
    if (href === null) continue;
    withMentions(text.slice(plainFrom, found.index), parts);
    parts.push({ kind: "link", text: run, href });
    plainFrom = found.index + run.length;
  }
  withMentions(text.slice(plainFrom), parts);
  return parts;
}
