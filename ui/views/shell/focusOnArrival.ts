import { useEffect, useRef } from "react";
import { useLocation } from "react-router";

// Where a view is entered: the shell's main region, or the page's main heading elsewhere.
function arrivalTarget(): HTMLElement | null {
  return document.getElementById("main") ?? document.querySelector<HTMLElement>("h1[tabindex]");
}

/**
 * After a navigation that leaves the focus on nothing (the focused control went away with the
 * old view), the new view's main region or heading takes it, so that the keyboard and screen
 * readers go on from the new view. A view that focuses a control of its own keeps that. The
 * first page is left to the browser, so that Tab starts at the skip link.
 */
export function useFocusOnArrival(): void {
  const { key } = useLocation();
  const lastKey = useRef(key);
  useEffect(() => {
    if (lastKey.current === key) return;
    lastKey.current = key;
    const focused = document.activeElement;
    if (focused !== null && focused !== document.body) return;
    arrivalTarget()?.focus();
  }, [key]);
}
