import { useEffect, useMemo, useState } from "react";

// How long rows that left the top of the window stay drawn while the user is at the newest end:
// a busy room drops the rows of many messages at once.
export const leavingRowsMs = 2000;

// How many entries left the start of a list when `after` continues `before`: the entries of
// `before` from some place on, in order, then only new ones. -1 when `after` does not continue it
// (an older page above, a jump to the newest, a changed entry).
export function droppedAtStart<K>(before: readonly K[], after: readonly K[]): number {
  if (before === after) return 0;
  const first = after[0];
  if (first === undefined) return -1;
  const dropped = before.indexOf(first);
  if (dropped === -1) return -1;
  for (let index = dropped + 1; index < before.length; index++)
    if (before[index] !== after[index - dropped]) return -1;
  return dropped;
}

// The rows to draw for `entries` (whose rows are the first of `rows`), with the rows of entries
// that the window dropped at its start since the count of drops last changed.
export function createLeavingRows<E, R>() {
  let last = {
    entries: [] as readonly E[],
    rows: [] as readonly R[],
    leaving: [] as R[],
    drops: 0,
  };
  return (entries: readonly E[], rows: R[], drops: number): R[] => {
    const dropped = last.drops === drops ? droppedAtStart(last.entries, entries) : -1;
    let leaving: R[] = [];
    if (dropped === 0) leaving = last.leaving;
    else if (dropped > 0) leaving = [...last.leaving, ...last.rows.slice(0, dropped)];
    last = { entries, rows, leaving, drops };
    return leaving.length === 0 ? rows : [...leaving, ...rows];
  };
}

// Rows of messages that the window dropped at its top as new ones came in at its end stay drawn,
// far above the end, for a moment after the first of them left (or until the user leaves the
// end), and then go together: so an arriving message draws one row, and does not also take one
// out and have its chunk of rows measured again.
export function useLeavingRows<E, R>(entries: readonly E[], rows: R[], atEnd: boolean): R[] {
  const [drops, setDrops] = useState(0);
  const [withLeaving] = useState(createLeavingRows<E, R>);
  const shown = useMemo(
    () => withLeaving(entries, rows, drops),
    [withLeaving, entries, rows, drops],
  );

  const hasLeaving = shown !== rows;
  useEffect(() => {
    if (!hasLeaving) return;
    const drop = () => setDrops((count) => count + 1);
    if (!atEnd) {
      drop();
      return;
    }
    const timer = setTimeout(drop, leavingRowsMs);
    return () => clearTimeout(timer);
  }, [hasLeaving, atEnd]);
  return shown;
}
