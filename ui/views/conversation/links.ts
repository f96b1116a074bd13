// Splits a message text into plain runs, links and mentions. Only http and https addresses with a
// host become links, so no other scheme (javascript:, data:, file:) can ever be opened from text.
// A link's shown text must not pass for another address: bidirectional controls are left out of
// it, a host that mixes scripts shows in its ASCII form, and an address with a user part before its
// host ("good.example@evil.example") stays plain text.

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

const bidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/gu;

// Scripts whose letters pass for one another; Japanese and Korean mix their own scripts, and Latin
// with them, as a matter of course.
const scriptGroups: Array<[string, RegExp]> = [
  ["latin", /\p{Script=Latin}/u],
  ["greek", /\p{Script=Greek}/u],
  ["cyrillic", /\p{Script=Cyrillic}/u],
  ["armenian", /\p{Script=Armenian}/u],
  ["georgian", /\p{Script=Georgian}/u],
  ["cherokee", /\p{Script=Cherokee}/u],
  ["hebrew", /\p{Script=Hebrew}/u],
  ["arabic", /\p{Script=Arabic}/u],
  [
    "cjk",
    /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Script=Bopomofo}]/u,
  ],
];

// Letters of one script; marks shared by scripts (the Japanese long vowel mark) take no side.
const ownLetters = /(?![\p{Script=Common}\p{Script=Inherited}])\p{L}/gu;

function scriptOf(letter: string): string {
  return scriptGroups.find(([, pattern]) => pattern.test(letter))?.[0] ?? "other";
}

// Whether one label of the host has letters of more than one script.
export function mixesScripts(host: string): boolean {
  return host.split(".").some((label) => {
    const scripts = new Set(Array.from(label.match(ownLetters) ?? [], scriptOf));
    if (scripts.has("cjk")) scripts.delete("latin");
    return scripts.size > 1;
  });
}

interface Link {
  text: string;
  href: string;
}

// The link a run of text makes, or null when it stays plain text.
function linkOf(run: string): Link | null {
  let url: URL;
  try {
    url = new URL(run);
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.hostname === "") return null;
  const hostFrom = run.indexOf("://") + 3;
  const authority = run.slice(hostFrom).split(/[/?#]/, 1)[0]!;
  // A user part, or a backslash that the parser reads as the end of the host, would let the text
  // name another host than the one it goes to.
  if (/[@\\]/.test(authority) || url.username !== "" || url.password !== "") return null;
  const host = authority.replace(/:\d*$/, "");
  const shown = mixesScripts(host)
    ? run.slice(0, hostFrom) + url.hostname + run.slice(hostFrom + host.length)
    : run;
  return { text: shown.replace(bidiControls, ""), href: url.href };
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
    const link = linkOf(run);
    if (link === null) continue;
    withMentions(text.slice(plainFrom, found.index), parts);
    parts.push({ kind: "link", ...link });
    plainFrom = found.index + run.length;
  }
  withMentions(text.slice(plainFrom), parts);
  return parts;
}
