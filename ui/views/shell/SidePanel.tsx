import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { IconButton, useDismiss } from "../../kit";
import { useMediaQuery, wideQuery } from "./media";

// Two flags kept apart, so a choice made on one window width does not leak into the other.
interface SidePanelRecord {
  closedOnWide: boolean;
  openedOnNarrow: boolean;
}

export interface SidePanelControl {
  shown: boolean;
  overlay: boolean;
  toggle(): void;
  close(): void;
  buttonRef: React.RefObject<HTMLButtonElement | null>;
  panelRef: React.RefObject<HTMLElement | null>;
}

// The side panel of one view (members of a channel, profile of a friend): inline and shown by
// default on wide windows, an overlay shown only on request on narrower ones.
export function useSidePanel(): SidePanelControl {
  const wide = useMediaQuery(wideQuery);
  const [record, setRecord] = useState<SidePanelRecord>({
    closedOnWide: false,
    openedOnNarrow: false,
  });
  const buttonRef = useRef<HTMLButtonElement | null>(null);
  const panelRef = useRef<HTMLElement | null>(null);
  const focusAfter = useRef<"panel" | "button" | null>(null);
  const shown = wide ? !record.closedOnWide : record.openedOnNarrow;

  const toggle = useCallback(() => {
    if (wide) {
      setRecord((last) => ({ ...last, closedOnWide: !last.closedOnWide }));
      return;
    }
    focusAfter.current = record.openedOnNarrow ? "button" : "panel";
    setRecord((last) => ({ ...last, openedOnNarrow: !last.openedOnNarrow }));
  }, [wide, record.openedOnNarrow]);

  const close = useCallback(() => {
    if (wide) {
      setRecord((last) => ({ ...last, closedOnWide: true }));
      return;
    }
    focusAfter.current = "button";
    setRecord((last) => ({ ...last, openedOnNarrow: false }));
  }, [wide]);

  useLayoutEffect(() => {
    const target = focusAfter.current;
    focusAfter.current = null;
    if (target === "panel") panelRef.current?.focus();
    if (target === "button") buttonRef.current?.focus();
  }, [shown]);

  return { shown, overlay: !wide, toggle, close, buttonRef, panelRef };
}

// The header button that shows and hides the panel; pressed while the panel shows.
export function SidePanelButton({
  control,
  icon,
  label,
}: {
  control: SidePanelControl;
  icon: React.ComponentProps<typeof IconButton>["icon"];
  label: string;
}) {
  const { buttonRef, shown, toggle } = control;
  return (
    <IconButton
      ref={buttonRef}
      icon={icon}
      label={label}
      size="compact"
      pressed={shown}
      onClick={toggle}
    />
  );
}

// Placed right of the view's column inside the main region.
export function SidePanel({
  control,
  label,
  closeLabel,
  children,
}: {
  control: SidePanelControl;
  label: string;
  closeLabel: string;
  children: ReactNode;
}) {
  const { shown, overlay, close, panelRef } = control;
  // As an overlay it closes on Escape inside it; inline it stays until its button is pressed.
  useDismiss({ active: shown && overlay, inside: [panelRef], onEscape: close });
  if (!shown) return null;
  return (
    <aside
      ref={panelRef}
      className="shell-side-panel"
      aria-label={label}
      data-region
      data-overlay={overlay}
      tabIndex={-1}
    >
      {overlay && (
        <div className="shell-side-panel-close">
          <IconButton icon="close" label={closeLabel} size="compact" onClick={close} />
        </div>
      )}
      {children}
    </aside>
  );
}
