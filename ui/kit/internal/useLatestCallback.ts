import { useCallback, useInsertionEffect, useRef } from "react";

/**
 * A function that keeps one identity for the component's life and always calls the latest
 * `callback` given. Listeners installed once (on the document, on a native element) call it, so
 * an owner may pass a new inline function on every render without the listeners being redone.
 *
 * Call it from event handlers and effects, not while rendering.
 */
export function useLatestCallback<Args extends unknown[], Result>(
  callback: ((...args: Args) => Result) | undefined,
): (...args: Args) => Result | undefined {
  const latest = useRef(callback);
  // Updated before any layout effect of this render runs, so those already see the new one.
  useInsertionEffect(() => {
    latest.current = callback;
  });
  return useCallback((...args: Args) => latest.current?.(...args), []);
}
