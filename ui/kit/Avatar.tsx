import { useState, type CSSProperties } from "react";
import "./Avatar.css";

export const avatarColors = [
  "#4c5a7a",
  "#5b4c7a",
  "#2f6b5e",
  "#7a4c5b",
  "#6b5a2f",
  "#2f5e7a",
  "#7a5a3a",
] as const;

/** The colour for an id: the same on every start and every machine. */
export function avatarColor(id: string): string {
  let hash = 0;
  for (const char of id) hash = (hash * 31 + char.codePointAt(0)!) >>> 0;
  return avatarColors[hash % avatarColors.length]!;
}

const graphemes =
  typeof Intl !== "undefined" && "Segmenter" in Intl
    ? new Intl.Segmenter(undefined, { granularity: "grapheme" })
    : null;

// Whole user-perceived characters, so that an emoji made of several code points stays whole.
function characters(text: string): string[] {
  if (graphemes) return Array.from(graphemes.segment(text), (part) => part.segment);
  return Array.from(text);
}

// Names repeat from row to row (a list of messages), and splitting them is not cheap.
const knownInitials = new Map<string, string>();
const knownInitialsLimit = 1000;

/** "?" for an empty name; the first two characters of one word; else the first of two words. */
export function initials(name: string): string {
  let found = knownInitials.get(name);
  if (found === undefined) {
    if (knownInitials.size >= knownInitialsLimit) knownInitials.clear();
    found = initialsOf(name);
    knownInitials.set(name, found);
  }
  return found;
}

function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  const picked =
    words.length === 1
      ? characters(words[0]!).slice(0, 2).join("")
      : characters(words[0]!)[0]! + characters(words[1]!)[0]!;
  return picked.toUpperCase();
}

/** The surface an avatar or tile sits on, drawn as the gap around its dot and ring. */
export type AvatarSurface = "bg" | "surface-1" | "surface-2" | "surface-3" | "surface-4";

export interface AvatarProps {
  /** The person's id, which picks the colour. */
  id: string;
  name: string;
  src?: string | null;
  size?: number;
  presence?: "online" | "offline";
  speaking?: boolean;
  surface?: AvatarSurface;
  /** A tooltip, for avatars shown without their name beside them. */
  title?: string;
}

/** A round picture of a person, or initials on a colour. Hidden from screen readers. */
export function Avatar({
  id,
  name,
  src,
  size = 32,
  presence,
  speaking,
  surface = "surface-2",
  title,
}: AvatarProps) {
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const showPicture = Boolean(src) && failedSrc !== src;
  // The style sheet's gap is that of the usual surface; setting it for every avatar of a long
  // list costs time.
  const style = {
    width: size,
    height: size,
    ...(surface === "surface-2" ? {} : { "--avatar-gap": `var(--${surface})` }),
  } as CSSProperties;
  const faceStyle = showPicture
    ? undefined
    : { background: avatarColor(id), fontSize: Math.round(size * 0.38) };
  const face = showPicture ? (
    <img
      src={src!}
      alt=""
      loading="lazy"
      decoding="async"
      draggable={false}
      onError={() => setFailedSrc(src!)}
    />
  ) : (
    initials(name)
  );
  const marks = {
    "data-speaking": speaking ? "" : undefined,
    title,
    "aria-hidden": true,
  } as const;
  // Without a dot to hang outside its circle, the face is the avatar itself: one element less in
  // each row of a long list.
  if (!presence)
    return (
      <span className="kit-avatar kit-avatar__face" style={{ ...style, ...faceStyle }} {...marks}>
        {face}
      </span>
    );
  return (
    <span className="kit-avatar" style={style} data-presence={presence} {...marks}>
      <span className="kit-avatar__face" style={faceStyle}>
        {face}
      </span>
      <span className="kit-avatar__dot" data-presence={presence} />
    </span>
  );
}

export interface ChannelTileProps {
  id: string;
  name: string;
  size?: number;
  /** A dot in the corner. */
  unread?: boolean;
  /** A ring around the tile, for the channel being shown. */
  current?: boolean;
}

/** A channel's initials on the colour its id picks, in a rounded square. */
export function ChannelTile({ id, name, size = 44, unread, current }: ChannelTileProps) {
  return (
    <span
      className="kit-channel-tile"
      style={{
        width: size,
        height: size,
        borderRadius: size * 0.28,
        background: avatarColor(id),
        fontSize: Math.round(size * 0.34),
      }}
      data-current={current ? "" : undefined}
      aria-hidden="true"
    >
      {initials(name)}
      {unread && <span className="kit-channel-tile__dot" />}
    </span>
  );
}
