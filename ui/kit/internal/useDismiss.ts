import { useEffect, useEffectEvent, type RefObject } from "react";

export interface DismissProps {
  /** While false the layer is not shown and listens to nothing. */
  active: boolean;
  /**
   * The layer's own elements, e.g. a menu and its trigger. A press or focus in any of them is not
   * outside, and Escape counts only from inside them.
   */
  inside: readonly RefObject<Element | null>[];
  /** Escape pressed inside the layer, unless a layer inside it holds the focus. */
  onEscape?: () => void;
  /** A press that starts outside the layer. */
  onPressOutside?: () => void;
  /**
   * Count a press only when it also ends outside (as its click), so that a text selection
   * dragged out of the layer does not dismiss it.
   */
  wholePress?: boolean;
  /** The focus moved to an element outside the layer (Tab, F6, a script). */
  onFocusOutside?: () => void;
}

// Which of a layer's elements holds a target, if any.
type Holder = (target: EventTarget | null) => Element | undefined;

// The shown layers. Escape goes to the innermost one that holds its target, so a dialog opened
// inside a drawer closes alone, whichever of the two was shown first.
const shownLayers = new Set<Holder>();

function innermost(target: EventTarget | null): Holder | undefined {
  let found: { layer: Holder; element: Element } | undefined;
  for (const layer of shownLayers) {
    const element = layer(target);
    if (element && (!found || found.element.contains(element))) found = { layer, element };
  }
  return found?.layer;
}

/**
 * Tells a layer (menu, dialog, overlay, drawer) when the user is done with it: Escape, a press
 * outside, or the focus leaving. The owner decides what closing means; the hook only reports.
 */
export function useDismiss({
  active,
  inside,
  onEscape,
  onPressOutside,
  wholePress = false,
  onFocusOutside,
}: DismissProps): void {
  const holder = useEffectEvent((target: EventTarget | null) =>
    target instanceof Node
      ? (inside.map((ref) => ref.current).find((element) => element?.contains(target)) ?? undefined)
      : undefined,
  );
  const escape = useEffectEvent(() => onEscape?.());
  const pressOutside = useEffectEvent(() => onPressOutside?.());
  const focusOutside = useEffectEvent(() => onFocusOutside?.());
  const listensToEscape = onEscape !== undefined;
  const listensToPresses = onPressOutside !== undefined;
  const listensToFocus = onFocusOutside !== undefined;

  useEffect(() => {
    if (!active) return;
    const contains = (target: EventTarget | null) => holder(target) !== undefined;
    shownLayers.add(holder);
    let pressStartedOutside = false;

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      if (innermost(event.target) !== holder) return;
      event.preventDefault();
      escape();
    };
    const onPointerDown = (event: PointerEvent) => {
      pressStartedOutside = !contains(event.target);
      if (pressStartedOutside && !wholePress) pressOutside();
    };
    const onClick = (event: MouseEvent) => {
      const outside = pressStartedOutside && !contains(event.target);
      pressStartedOutside = false;
      if (outside) pressOutside();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!contains(event.target)) focusOutside();
    };

    if (listensToEscape) document.addEventListener("keydown", onKeyDown);
    if (listensToPresses) document.addEventListener("pointerdown", onPointerDown, true);
    if (listensToPresses && wholePress) document.addEventListener("click", onClick, true);
    if (listensToFocus) document.addEventListener("focusin", onFocusIn);
    return () => {
      shownLayers.delete(holder);
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("click", onClick, true);
      document.removeEventListener("focusin", onFocusIn);
    };
  }, [active, wholePress, listensToEscape, listensToPresses, listensToFocus]);
}
