import { memo, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { IconButton } from "../../kit";
import { canSend, composerNote } from "./counting";

export const composerMaxHeightPx = 168;

export interface ComposerProps {
  label: string;
  // When set, nobody can write here; empty means the general text.
  closedText: string | null;
  // The failure text of the first failed send, if any.
  failedText: string | null;
  onSend: (text: string) => void;
}

// Memoised: the log changes with every message, the composer's inputs seldom.
export const Composer = memo(function Composer({
  label,
  closedText,
  failedText,
  onSend,
}: ComposerProps) {
  const [text, setText] = useState("");
  const area = useRef<HTMLTextAreaElement>(null);
  const noteId = useId();
  const closed = closedText !== null;
  const note = composerNote({ text, closedText, failedText });
  const sendable = canSend(text, closed);

  // One row that grows with its content, then scrolls.
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(element.scrollHeight, composerMaxHeightPx)}px`;
  }, [text]);

  const send = () => {
    if (!sendable) return;
    onSend(text);
    setText("");
    area.current?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    send();
  };

  return (
    <div className="conv-composer">
      <div className="conv-composer__box">
        <textarea
          ref={area}
          rows={1}
          value={text}
          aria-label={label}
          placeholder={label}
          disabled={closed}
          aria-invalid={note?.warning ? true : undefined}
          aria-describedby={noteId}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <IconButton
          icon="send"
          label="Send message"
          size="compact"
          disabled={!sendable}
          onClick={send}
        />
      </div>
      <p
        id={noteId}
        className="conv-composer__note"
        data-warning={note?.warning ? "" : undefined}
        aria-live="polite"
      >
        {note?.text}
      </p>
    </div>
  );
});
