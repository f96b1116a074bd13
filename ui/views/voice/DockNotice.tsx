import { useEffect, useState, type FocusEvent } from "react";
import { Button } from "../../kit";
import type { NoticeKind } from "../../voice/session/voiceSession";
import { NOTICE_FADE_MS, noticeLook } from "./rules";

// A notice that fades goes after a while, but not while the pointer or the focus is on it, so
// that it can be read to the end.
export function DockNotice({
  text,
  kind,
  onDismiss,
}: {
  text: string;
  kind: NoticeKind;
  onDismiss: () => void;
}) {
  const look = noticeLook(kind);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const held = hovered || focused;
  useEffect(() => {
    if (!look.fades || held) return;
    const timer = setTimeout(onDismiss, NOTICE_FADE_MS);
    return () => clearTimeout(timer);
  }, [text, look.fades, held, onDismiss]);
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget)) setFocused(false);
  };
  return (
    <div
      className="voice-dock-notice"
      data-tone={look.tone}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={onBlur}
    >
      <span role={look.role}>{text}</span>
      <Button variant="ghost" size="small" onClick={onDismiss}>
        Dismiss
      </Button>
    </div>
  );
}
