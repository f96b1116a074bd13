import { useSyncExternalStore } from "react";

// Follows a media query, such as the width at which the shell turns narrow.
export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (listener) => {
      const list = window.matchMedia(query);
      list.addEventListener("change", listener);
      return () => list.removeEventListener("change", listener);
    },
    () => window.matchMedia(query).matches,
  );
}

export const narrowQuery = "(max-width: 719px)";
export const wideQuery = "(min-width: 1100px)";
