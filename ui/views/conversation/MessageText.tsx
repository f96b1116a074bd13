import { memo, type MouseEvent } from "react";
import { textParts } from "./links";
import { openLink } from "./openLink";

// The primary and the middle button would open the address in this window or a tab of it; both
// go to the system's browser instead.
function takeOver(event: MouseEvent<HTMLAnchorElement>, href: string) {
  if (event.button !== 0 && event.button !== 1) return;
  event.preventDefault();
  openLink(href);
}

export const MessageText = memo(function MessageText({ text }: { text: string }) {
  return (
    <p className="conv-text" dir="auto">
      {textParts(text).map((part, index) => {
        if (part.kind === "link")
          return (
            <a
              key={index}
              href={part.href}
              target="_blank"
              rel="noopener noreferrer"
              onClick={(event) => takeOver(event, part.href)}
              onAuxClick={(event) => takeOver(event, part.href)}
            >
              {part.text}
            </a>
          );
        if (part.kind === "mention")
          return (
            <span key={index} className="conv-mention">
              {part.text}
            </span>
          );
        return part.text;
      })}
    </p>
  );
});
