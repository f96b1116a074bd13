import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Button } from "../../kit";
import type { DisplayRow } from "./grouping";
import { FoldedRow, MessageRow } from "./MessageRow";

// How close to an end counts as being there, and how early the next page is asked for.
export const atEndSlackPx = 32;
export const pageAheadPx = 800;

interface Anchor {
  id: string;
  offset: number;
}

export interface MessageListProps {
  rows: readonly DisplayRow[];
  label: string;
  startLine: string;
  hasOlder: boolean;
  hasNewer: boolean;
  loadingOlder: boolean;
  firstNewId: string | null;
  sendCount: number;
  adminIds: ReadonlySet<string>;
  onAtEndChange: (atEnd: boolean) => void;
  onLoadOlder: () => void;
  onLoadNewer: () => void;
  onLoadNewest: () => void;
  onRetry: (nonce: string) => void;
  onDiscard: (nonce: string) => void;
  onToggleFolded: (ids: readonly string[], show: boolean) => void;
}

// The first row whose bottom lies below the middle of the visible area, then the first from there
// that carries a message id.
function findAnchor(scroller: HTMLElement, content: HTMLElement): Anchor | null {
  const items = content.children;
  const top = scroller.getBoundingClientRect().top;
  const middle = top + scroller.clientHeight / 2;
  let low = 0;
  let high = items.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (items[mid]!.getBoundingClientRect().bottom > middle) high = mid;
    else low = mid + 1;
  }
  for (let index = low; index < items.length; index++) {
    const item = items[index] as HTMLElement;
    const id = item.dataset.anchorId;
    if (id !== undefined) return { id, offset: item.getBoundingClientRect().top - top };
  }
  return null;
}

function restoreAnchor(scroller: HTMLElement, content: HTMLElement, anchor: Anchor) {
  for (const item of content.children) {
    if ((item as HTMLElement).dataset.anchorId !== anchor.id) continue;
    const offset = item.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    scroller.scrollTop += offset - anchor.offset;
    return;
  }
}

const scrollToEnd = (scroller: HTMLElement) => {
  scroller.scrollTop = scroller.scrollHeight;
};

// The scrolling log. It keeps its own place (the platform's scroll anchoring is off): the message
// in the middle stays where it was while pages are added above or below and while the size changes.
export function MessageList(props: MessageListProps) {
  const { rows, hasNewer, firstNewId, sendCount } = props;
  const scrollerRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const sticky = useRef(true);
  const anchor = useRef<Anchor | null>(null);
  const reportedAtEnd = useRef(true);
  const measuredScrollTop = useRef(0);
  // The newest props, for the scroll and resize handlers; set before the effects below read them.
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const [jumpShown, setJumpShown] = useState(false);
  const jumpShownRef = useRef(false);
  // The sizes the list was last put in place for; a resize report of the same sizes is no change.
  const settledSize = useRef("");

  const measure = useCallback(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    const current = latest.current;
    const { scrollHeight, scrollTop, clientHeight } = scroller;
    const distance = scrollHeight - scrollTop - clientHeight;
    const atEnd = distance <= atEndSlackPx && !current.hasNewer;
    sticky.current = atEnd || (sticky.current && current.hasNewer);
    anchor.current = findAnchor(scroller, content);
    measuredScrollTop.current = scrollTop;
    settledSize.current = `${scrollHeight} ${clientHeight} ${scroller.clientWidth}`;
    // Reports and state changes only after every read, so that none of them forces another layout.
    if (atEnd !== reportedAtEnd.current) {
      reportedAtEnd.current = atEnd;
      current.onAtEndChange(atEnd);
    }
    const showJump = current.hasNewer || distance > clientHeight;
    if (showJump !== jumpShownRef.current) {
      jumpShownRef.current = showJump;
      setJumpShown(showJump);
    }
    if (scrollTop < pageAheadPx && current.hasOlder) current.onLoadOlder();
    if (distance < pageAheadPx && current.hasNewer) current.onLoadNewer();
  }, []);

  // Puts the list back in its place after its content or size changed, before it is painted.
  const settle = useCallback(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    // A scroll whose event has not come yet still decides where the user is.
    if (scroller.scrollTop !== measuredScrollTop.current) measure();
    if (sticky.current && !latest.current.hasNewer) scrollToEnd(scroller);
    else if (anchor.current) restoreAnchor(scroller, content, anchor.current);
    measure();
  }, [measure]);

  // Rows off screen are laid out only once they come near (content-visibility), and then take their
  // real height; the resize that follows puts the anchor back. A report of the sizes the rows' own
  // layout effect already settled for is no change.
  const settleResized = useCallback(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const size = `${scroller.scrollHeight} ${scroller.clientHeight} ${scroller.clientWidth}`;
    if (size !== settledSize.current || scroller.scrollTop !== measuredScrollTop.current) settle();
  }, [settle]);

  const sendsSeen = useRef(sendCount);
  useLayoutEffect(() => {
    if (sendsSeen.current === sendCount) return;
    sendsSeen.current = sendCount;
    sticky.current = true;
    if (scrollerRef.current) scrollToEnd(scrollerRef.current);
  }, [sendCount]);

  useLayoutEffect(settle, [settle, rows, hasNewer, firstNewId, props.startLine]);

  useEffect(() => {
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(settleResized);
    if (scrollerRef.current) observer.observe(scrollerRef.current);
    if (contentRef.current) observer.observe(contentRef.current);
    return () => observer.disconnect();
  }, [settleResized]);

  const jumpToNewest = () => {
    const scroller = scrollerRef.current;
    sticky.current = true;
    if (props.hasNewer) props.onLoadNewest();
    else if (scroller) scrollToEnd(scroller);
    scroller?.focus();
    measure();
  };

  return (
    <div className="conv-list">
      <div
        ref={scrollerRef}
        className="conv-scroller"
        role="log"
        aria-label={props.label}
        aria-busy={props.loadingOlder}
        tabIndex={0}
        onScroll={measure}
      >
        <p className="conv-start">{props.startLine}</p>
        <div ref={contentRef} className="conv-rows">
          {rows.map((display) =>
            display.kind === "message" ? (
              <MessageRow
                key={display.row.id}
                row={display.row}
                followUp={display.followUp}
                isNew={display.isNew}
                isAdmin={props.adminIds.has(display.row.author.id)}
                onRetry={props.onRetry}
                onDiscard={props.onDiscard}
              />
            ) : (
              <FoldedRow
                key={`folded-${display.ids[0]}`}
                ids={display.ids}
                authors={display.authors}
                shown={display.shown}
                isNew={display.isNew}
                onToggle={props.onToggleFolded}
              />
            ),
          )}
        </div>
      </div>
      {jumpShown && (
        <div className="conv-jump">
          <Button size="small" icon="moveDown" onClick={jumpToNewest}>
            Jump to newest
          </Button>
        </div>
      )}
    </div>
  );
}
