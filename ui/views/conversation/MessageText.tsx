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
        // An address reads left to right, isolated from the text around it, so that no control
        // or right-to-left run outside it can reorder what it shows.
        if (part.kind === "link")
          return (
            <a
              key={index}
              dir="ltr"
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
