// Shows who speaks in a list of people without redrawing it: the speaking set changes many times a
// second, so each person's element follows it on its own.
import { useCallback } from "react";
import type { SpeakingSet } from "../../voice/session/speakingSet";

// The ref of a person's element. Without a speaking set (a call the user is not in) the element
// carries no marker; a person who is not heard (blocked) is never marked speaking.
export function useSpeakingMarker(
  speaking: SpeakingSet | null,
  id: string,
  heard = true,
): (element: HTMLElement | null) => (() => void) | undefined {
  return useCallback(
    (element: HTMLElement | null) => {
      if (!element) return;
      if (!speaking) {
        element.removeAttribute("data-speaking");
        return;
      }
      if (!heard) {
        element.setAttribute("data-speaking", "false");
        return;
      }
      const mark = () => element.setAttribute("data-speaking", String(speaking.has(id)));
      mark();
      return speaking.subscribe(mark);
    },
    [speaking, id, heard],
  );
}
