import type { KeyboardEvent } from "react";

/** Where Arrow Down and Up (wrapping), Home and End take the focus; null for other keys. */
function nextIndex(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (current + 1) % count;
    case "ArrowUp":
      return current <= 0 ? count - 1 : current - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export interface RovingFocusProps {
  /** The items in order, read at each key press from the element that handles the keys. */
  items: (container: HTMLElement) => HTMLElement[];
  /** The element of an item that takes the focus; the item itself by default. */
  focusTarget?: (item: HTMLElement) => HTMLElement | null;
  /**
   * With the focus in none of the items (on the container itself), Arrow Down goes to the first
   * and Arrow Up to the last; otherwise the keys are left alone there.
   */
  enterFromContainer?: boolean;
}

/**
 * Arrow Down and Arrow Up move the focus between items with wrap-around, Home and End go to the
 * first and the last. Returns the key handler for the items' container; a key it uses does not
 * go on to the container's ancestors.
 */
export function useRovingFocus({
  items,
  focusTarget = (item) => item,
  enterFromContainer = false,
}: RovingFocusProps): (event: KeyboardEvent<HTMLElement>) => void {
  return (event) => {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const all = items(event.currentTarget);
    const focused = document.activeElement;
    const current = all.findIndex((item) => item.contains(focused));
    if (current < 0 && !enterFromContainer) return;
    const next = nextIndex(event.key, current, all.length);
    if (next === null) return;
    const target = focusTarget(all[next]!);
    if (!target) return;
    event.preventDefault();
    event.stopPropagation();
    target.focus();
  };
}
