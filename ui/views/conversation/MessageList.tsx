import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactElement,
} from "react";
import { Button } from "../../kit";
import { createChunkSizes, firstBelow, type ChunkSizes } from "./chunkSizes";
import { createChunker, type Chunk } from "./chunks";
import type { DisplayRow } from "./grouping";
import { FoldedRow, MessageRow } from "./MessageRow";

// How close to an end counts as being there, and how early the next page is asked for.
export const atEndSlackPx = 32;
export const pageAheadPx = 800;
// How long one idle turn may go on measuring chunks off screen.
const idleTurnMs = 4;

interface Anchor {
  id: string;
  offset: number;
  element: HTMLElement;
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
// that carries a message id. Only the chunk across the middle has its rows looked at.
function findAnchor(scroller: HTMLElement, content: HTMLElement): Anchor | null {
  const chunks = content.children;
  const top = scroller.getBoundingClientRect().top;
  const middle = top + scroller.clientHeight / 2;
  for (let chunk = firstBelow(chunks, middle); chunk < chunks.length; chunk++) {
    const rows = chunks[chunk]!.children;
    for (let index = firstBelow(rows, middle); index < rows.length; index++) {
      const row = rows[index] as HTMLElement;
      const id = row.dataset.anchorId;
      if (id !== undefined)
        return { id, offset: row.getBoundingClientRect().top - top, element: row };
    }
  }
  return null;
}

// The anchor's row: the element it was taken from while that still carries its id.
function anchorRow(content: HTMLElement, anchor: Anchor): Element | null {
  const { element } = anchor;
  if (element.dataset.anchorId === anchor.id && content.contains(element)) return element;
  return content.querySelector(`[data-anchor-id="${CSS.escape(anchor.id)}"]`);
}

function restoreAnchor(scroller: HTMLElement, content: HTMLElement, anchor: Anchor) {
  const row = anchorRow(content, anchor);
  if (!row) return;
  const offset = row.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  scroller.scrollTop += offset - anchor.offset;
}

const scrollToEnd = (scroller: HTMLElement) => {
  scroller.scrollTop = scroller.scrollHeight;
};

interface RowChunkProps {
  chunk: Chunk;
  live: boolean;
  adminIds: ReadonlySet<string>;
  onRetry: (nonce: string) => void;
  onDiscard: (nonce: string) => void;
  onToggleFolded: (ids: readonly string[], show: boolean) => void;
}

type RowInputs = Omit<RowChunkProps, "chunk" | "live">;

// The element of each display row with what else it was made from. A row keeps its element while
// these stay the same, so that redrawing its chunk passes over it without comparing its props.
const drawnRows = new WeakMap<DisplayRow, { element: ReactElement; inputs: RowInputs }>();

const sameInputs = (a: RowInputs, b: RowInputs) =>
  a.adminIds === b.adminIds &&
  a.onRetry === b.onRetry &&
  a.onDiscard === b.onDiscard &&
  a.onToggleFolded === b.onToggleFolded;

function rowElement(display: DisplayRow, inputs: RowInputs): ReactElement {
  const drawn = drawnRows.get(display);
  if (drawn && sameInputs(drawn.inputs, inputs)) return drawn.element;
  const element =
    display.kind === "message" ? (
      <MessageRow
        key={display.row.id}
        row={display.row}
        followUp={display.followUp}
        isNew={display.isNew}
        isAdmin={inputs.adminIds.has(display.row.author.id)}
        onRetry={inputs.onRetry}
        onDiscard={inputs.onDiscard}
      />
    ) : (
      <FoldedRow
        key={`folded-${display.ids[0]}`}
        ids={display.ids}
        authors={display.authors}
        shown={display.shown}
        isNew={display.isNew}
        onToggle={inputs.onToggleFolded}
      />
    );
  drawnRows.set(display, { element, inputs });
  return element;
}

// A run of rows drawn, measured and skipped off screen together; redrawn only when one of them
// changed.
const RowChunk = memo(function RowChunk({ chunk, live, ...inputs }: RowChunkProps) {
  return (
    <div className="conv-chunk" data-live={live ? "" : undefined}>
      {chunk.rows.map((display) => rowElement(display, inputs))}
    </div>
  );
});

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
  const [chunker] = useState(createChunker);
  const chunks = useMemo(() => chunker(rows), [chunker, rows]);
  // The newest props and chunks, for the handlers; set before the effects below read them.
  const latest = useRef({ props, chunks });
  useLayoutEffect(() => {
    latest.current = { props, chunks };
  });
  const [jumpShown, setJumpShown] = useState(false);
  const jumpShownRef = useRef(false);
  // The sizes the list was last put in place for; a resize report of the same sizes is no change.
  const settledSize = useRef("");
  const [sizes] = useState<ChunkSizes>(createChunkSizes);
  const idleTurn = useRef<ReturnType<typeof setTimeout> | null>(null);

  const measure = useCallback(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    const current = latest.current.props;
    const { scrollHeight, scrollTop, clientHeight } = scroller;
    const distance = scrollHeight - scrollTop - clientHeight;
    const atEnd = distance <= atEndSlackPx && !current.hasNewer;
    sticky.current = atEnd || (sticky.current && current.hasNewer);
    // While the list sticks to the end, the end is its place.
    anchor.current = sticky.current && !current.hasNewer ? null : findAnchor(scroller, content);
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

  // Puts the list back in its place: at the end while sticking there, else the anchor where it was.
  const place = useCallback(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    if (sticky.current && !latest.current.props.hasNewer) scrollToEnd(scroller);
    else if (anchor.current) restoreAnchor(scroller, content, anchor.current);
  }, []);

  // Measures the chunks due before the paint, each time putting the list back with the function
  // that `hold` returns (called once, before the first measuring); a pass may bring further
  // chunks near.
  const measureDue = useCallback(
    (hold: () => () => void) => {
      const scroller = scrollerRef.current;
      const content = contentRef.current;
      if (!scroller || !content) return false;
      let keep: (() => void) | null = null;
      for (let pass = 0; pass < 4; pass++) {
        const due = sizes.dueNow(scroller, content.children, scroller.clientHeight);
        if (due.length === 0) break;
        keep ??= hold();
        sizes.measure(due);
        keep();
      }
      return keep !== null;
    },
    [sizes],
  );

  // Measures the chunks off screen while the page is idle, the nearest to the anchor first.
  const measureIdle = useCallback(
    function turn() {
      idleTurn.current = null;
      const scroller = scrollerRef.current;
      const content = contentRef.current;
      if (!scroller || !content) return;
      if (scroller.scrollTop !== measuredScrollTop.current) measure();
      const items = content.children;
      const around = anchor.current?.element.parentElement;
      const index = around ? Array.prototype.indexOf.call(items, around) : items.length - 1;
      const deadline = performance.now() + idleTurnMs;
      let next = sizes.nextDue(items, Math.max(0, index));
      if (!next) return;
      while (next && performance.now() < deadline) {
        sizes.measure([next]);
        next = sizes.nextDue(items, Math.max(0, index));
      }
      place();
      measure();
      if (next) idleTurn.current = setTimeout(turn, 0);
    },
    [sizes, measure, place],
  );

  const scheduleIdle = useCallback(() => {
    const content = contentRef.current;
    if (idleTurn.current !== null || !content) return;
    if (sizes.nextDue(content.children, 0)) idleTurn.current = setTimeout(measureIdle, 0);
  }, [sizes, measureIdle]);

  useEffect(
    () => () => {
      if (idleTurn.current !== null) clearTimeout(idleTurn.current);
    },
    [],
  );

  // Puts the list back in its place after its content or size changed, before it is painted.
  const settle = useCallback(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    // A scroll whose event has not come yet still decides where the user is.
    if (scroller.scrollTop !== measuredScrollTop.current) measure();
    sizes.update(content.children, latest.current.chunks, content.clientWidth);
    place();
    measureDue(() => place);
    measure();
    scheduleIdle();
  }, [sizes, measure, place, measureDue, scheduleIdle]);

  // Chunks the user scrolls to before they were measured are measured now, keeping in place what
  // the user sees: until then they stood in with the height they had, so the layout is still the
  // one the user scrolled over.
  const onScroll = useCallback(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    measureDue(() => {
      const seen = findAnchor(scroller, content);
      return () => {
        if (seen) restoreAnchor(scroller, content, seen);
      };
    });
    measure();
  }, [measure, measureDue]);

  // A report of the sizes the list was already settled for is no change.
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

  useLayoutEffect(settle, [settle, chunks, hasNewer, firstNewId, props.startLine]);

  useEffect(() => {
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(settleResized);
    if (scrollerRef.current) observer.observe(scrollerRef.current);
    if (contentRef.current) observer.observe(contentRef.current);
    return () => observer.disconnect();
  }, [settleResized]);

  // Another font draws text at other sizes: every chunk is measured again.
  useEffect(() => {
    const fonts = typeof document === "undefined" ? undefined : document.fonts;
    if (!fonts) return;
    const refit = () => {
      if (contentRef.current) sizes.forgetAll(contentRef.current.children);
      settle();
    };
    fonts.addEventListener("loadingdone", refit);
    return () => fonts.removeEventListener("loadingdone", refit);
  }, [sizes, settle]);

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
        onScroll={onScroll}
      >
        <p className="conv-start">{props.startLine}</p>
        <div ref={contentRef} className="conv-rows">
          {chunks.map((chunk, index) => (
            <RowChunk
              key={chunk.key}
              chunk={chunk}
              live={index === chunks.length - 1}
              adminIds={props.adminIds}
              onRetry={props.onRetry}
              onDiscard={props.onDiscard}
              onToggleFolded={props.onToggleFolded}
            />
          ))}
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
