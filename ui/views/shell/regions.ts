// F6 and Shift+F6 move focus between the large parts of the signed-in frame: rail, sidebar,
// main region, side panel and voice dock. Each is marked with data-region and is focusable by
// script (tabindex -1), so focus can land on it even when it holds no control.

export const regionAttribute = "data-region";

function isShown(element: Element): boolean {
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (node.hasAttribute("hidden") || node.hasAttribute("inert")) return false;
    const style = getComputedStyle(node);
    if (style.display === "none") return false;
    if (node === element && style.visibility === "hidden") return false;
  }
  return true;
}

// The regions in document order that are visible and not inside an inert element.
export function regionCandidates(root: ParentNode = document): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(`[${regionAttribute}]`)).filter(isShown);
}

// Where focus goes from `focused` for one F6 (or Shift+F6 when `backwards`) press, or null when
// there is no region at all.
export function regionTarget(
  candidates: readonly HTMLElement[],
  focused: Element | null,
  backwards: boolean,
): HTMLElement | null {
  if (candidates.length === 0) return null;
  let current = -1;
  if (focused) {
    candidates.forEach((region, index) => {
      if (region.contains(focused)) current = index;
    });
  }
  if (current === -1) return (backwards ? candidates.at(-1) : candidates[0]) ?? null;
  const step = backwards ? -1 : 1;
  return candidates[(current + step + candidates.length) % candidates.length] ?? null;
}

export function isRegionKey(event: KeyboardEvent): boolean {
  return event.key === "F6" && !event.ctrlKey && !event.altKey && !event.metaKey;
}

// Handles one key press; returns whether it moved focus (so the caller can stop the default).
export function moveFocusBetweenRegions(
  event: KeyboardEvent,
  root: ParentNode = document,
): boolean {
  if (!isRegionKey(event)) return false;
  const target = regionTarget(regionCandidates(root), document.activeElement, event.shiftKey);
  if (!target) return false;
  target.focus();
  return true;
}
