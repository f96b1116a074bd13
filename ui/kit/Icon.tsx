import type { ReactNode } from "react";
import "./Icon.css";

// Our own line icons on a 24 × 24 grid: strokes only, in the current text colour.
const handset =
  "M5.2 3.5h3.1a1 1 0 0 1 .95.68l1.2 3.6a1 1 0 0 1-.33 1.1L8.4 10.3a12 12 0 0 0 5.3 5.3l1.42-1.72a1 1 0 0 1 1.1-.33l3.6 1.2a1 1 0 0 1 .68.95v3.1a1.7 1.7 0 0 1-1.8 1.7C10.2 19.9 4.1 13.8 3.5 5.3a1.7 1.7 0 0 1 1.7-1.8z";
const speaker = "M4 9.5h3.2L12 5.5v13l-4.8-4H4a1 1 0 0 1-1-1v-3a1 1 0 0 1 1-1z";
const micBody = (
  <>
    <rect x="9" y="3" width="6" height="11" rx="3" />
    <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7" />
  </>
);
const headphoneSet = (
  <path d="M4 17.5V13a8 8 0 0 1 16 0v4.5M4 14.5h2.2A1.8 1.8 0 0 1 8 16.3v2.9A1.8 1.8 0 0 1 6.2 21H5.8A1.8 1.8 0 0 1 4 19.2zM20 14.5h-2.2a1.8 1.8 0 0 0-1.8 1.8v2.9a1.8 1.8 0 0 0 1.8 1.8h.4a1.8 1.8 0 0 0 1.8-1.8z" />
);
const signalArcs = <path d="M11.2 7.8a6 6 0 0 1 0 8.4M14.7 4.3a11 11 0 0 1 0 15.4" />;

const drawings = {
  logo: (
    <>
      <circle cx="7" cy="12" r="1.6" />
      {signalArcs}
    </>
  ),
  signalOff: (
    <>
      <circle cx="7" cy="12" r="0.8" />
      {signalArcs}
      <path d="M3.5 3.5l17 17" />
    </>
  ),
  voiceRoom: (
    <>
      <path d={speaker} />
      <path d="M15.5 9.2a4 4 0 0 1 0 5.6M18.3 6.4a8 8 0 0 1 0 11.2" />
    </>
  ),
  notInVoice: (
    <>
      <path d={speaker} />
      <path d="M16 9.5l5 5M21 9.5l-5 5" />
    </>
  ),
  call: <path d={handset} />,
  callEnd: <path d={handset} transform="rotate(135 12 12)" />,
  textRoom: (
    <path d="M5 4.5h14a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-7.5L7 21v-3.5H5a2 2 0 0 1-2-2v-9a2 2 0 0 1 2-2zM7.5 9h9M7.5 13h6" />
  ),
  message: (
    <path d="M20.5 11.5a8.5 8.5 0 0 1-12.4 7.55L3.5 20.5l1.45-4.6A8.5 8.5 0 1 1 20.5 11.5z" />
  ),
  mic: micBody,
  micOff: (
    <>
      {micBody}
      <path d="M4 4l16 16" />
    </>
  ),
  headphones: headphoneSet,
  headphonesOff: (
    <>
      {headphoneSet}
      <path d="M3.5 3.5l17 17" />
    </>
  ),
  noise: <path d="M4 10v4M8 6v12M12 9v6M16 4v16M20 10.5v3" />,
  leave: <path d="M10.5 4H18a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-7.5M14.5 12H3.5M7.5 8l-4 4 4 4" />,
  settings: (
    <>
      <path d="M4 6h3M11 6h9M4 12h9M17 12h3M4 18h1M9 18h11" />
      <circle cx="9" cy="6" r="2" />
      <circle cx="15" cy="12" r="2" />
      <circle cx="7" cy="18" r="2" />
    </>
  ),
  person: (
    <>
      <circle cx="12" cy="8" r="4" />
      <path d="M4.5 20.5a7.5 7.5 0 0 1 15 0" />
    </>
  ),
  personAdd: (
    <>
      <circle cx="10" cy="8" r="4" />
      <path d="M2.5 20.5a7.5 7.5 0 0 1 15 0M19 7.5v6M16 10.5h6" />
    </>
  ),
  users: (
    <>
      <circle cx="9" cy="8" r="3.5" />
      <path d="M2.5 20a6.5 6.5 0 0 1 13 0M15.5 4.7a3.5 3.5 0 0 1 0 6.6M18 14.4a6.5 6.5 0 0 1 3.5 5.6" />
    </>
  ),
  copy: (
    <>
      <rect x="9" y="9" width="11.5" height="11.5" rx="2.5" />
      <path d="M15 9V6a2.5 2.5 0 0 0-2.5-2.5H6A2.5 2.5 0 0 0 3.5 6v6.5A2.5 2.5 0 0 0 6 15h3" />
    </>
  ),
  send: <path d="M4 12h16M14 6l6 6-6 6" />,
  mail: (
    <>
      <rect x="3" y="5" width="18" height="14" rx="2.5" />
      <path d="M3.8 7l8.2 6.2L20.2 7" />
    </>
  ),
  shield: <path d="M12 3l7.5 3v5.5c0 4.5-3.2 8.1-7.5 9.5-4.3-1.4-7.5-5-7.5-9.5V6z" />,
  menu: <path d="M4 7h16M4 12h16M4 17h16" />,
  back: <path d="M20 12H4M10 6l-6 6 6 6" />,
  close: <path d="M6 6l12 12M18 6L6 18" />,
  check: <path d="M5 12.5l4.5 4.5L19 7.5" />,
  chevronDown: <path d="M6 9l6 6 6-6" />,
  chevronUp: <path d="M6 15l6-6 6 6" />,
  plus: <path d="M12 5v14M5 12h14" />,
  edit: (
    <path d="M14.5 5.5l4 4M4 20l1-4.5L16 4.5a1.4 1.4 0 0 1 2 0l1.5 1.5a1.4 1.4 0 0 1 0 2L8.5 19z" />
  ),
  block: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M6 6l12 12" />
    </>
  ),
  download: (
    <path d="M12 3.5v11M7.5 10l4.5 4.5 4.5-4.5M4 15.5v2.5a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2.5" />
  ),
  moveUp: <path d="M12 20V4M6 10l6-6 6 6" />,
  moveDown: <path d="M12 4v16M6 14l6 6 6-6" />,
  trash: (
    <path d="M4 7h16M9.5 7V4.5a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1V7M6 7l.9 12.1A2 2 0 0 0 8.9 21h6.2a2 2 0 0 0 2-1.9L18 7M10 11v6M14 11v6" />
  ),
  more: (
    <g fill="currentColor" stroke="none">
      <circle cx="5.5" cy="12" r="1.9" />
      <circle cx="12" cy="12" r="1.9" />
      <circle cx="18.5" cy="12" r="1.9" />
    </g>
  ),
} satisfies Record<string, ReactNode>;

export type IconName = keyof typeof drawings;

export const iconNames = Object.keys(drawings) as IconName[];

export interface IconProps {
  name: IconName;
  /** With a label the icon is an image with that name; without one it is hidden from screen readers. */
  label?: string;
  size?: number;
  className?: string;
}

export function Icon({ name, label, size = 18, className }: IconProps) {
  return (
    <svg
      className={className ? `kit-icon ${className}` : "kit-icon"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={name === "logo" ? 2.2 : 1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
      {...(label ? { role: "img", "aria-label": label } : { "aria-hidden": true })}
    >
      {drawings[name]}
    </svg>
  );
}

/** Three bars that rise and fall while a person speaks. */
export function SpeakingIcon({ className }: { className?: string }) {
  return (
    <svg
      className={className ? `kit-speaking-icon ${className}` : "kit-speaking-icon"}
      width={14}
      height={14}
      viewBox="0 0 14 14"
      fill="currentColor"
      role="img"
      aria-label="Speaking"
      focusable="false"
      data-speaking-icon=""
    >
      <rect x="1" y="1" width="3" height="12" rx="1.5" />
      <rect x="5.5" y="1" width="3" height="12" rx="1.5" />
      <rect x="10" y="1" width="3" height="12" rx="1.5" />
    </svg>
  );
}
