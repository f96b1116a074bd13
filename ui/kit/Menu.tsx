import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useEffectEvent,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { Icon, type IconName } from "./Icon";
import { useDismiss } from "./internal/useDismiss";
import { useRovingFocus } from "./internal/useRovingFocus";
import "./Menu.css";

export type MenuPlacement = "below-start" | "below-end" | "above-start" | "above-end" | "right-end";

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Room kept between a menu and the window's edges. */
export const menuWindowMargin = 12;

/**
 * Where a menu goes for its trigger: 6 px away (10 px to the right for right-end), then moved so
 * that it keeps the window margin. Sideways it always fits; up and down it moves only when it
 * would leave the window.
 */
export function placeMenu(
  trigger: Box,
  menu: { width: number; height: number },
  window: { width: number; height: number },
  placement: MenuPlacement,
): { left: number; top: number } {
  const right = trigger.left + trigger.width;
  const bottom = trigger.top + trigger.height;
  let left: number;
  let top: number;
  switch (placement) {
    case "below-start":
      left = trigger.left;
      top = bottom + 6;
      break;
    case "below-end":
      left = right - menu.width;
      top = bottom + 6;
      break;
    case "above-start":
      left = trigger.left;
      top = trigger.top - 6 - menu.height;
      break;
    case "above-end":
      left = right - menu.width;
      top = trigger.top - 6 - menu.height;
      break;
    case "right-end":
      left = right + 10;
      top = bottom - menu.height;
      break;
  }
  const fit = (start: number, size: number, room: number) =>
    Math.max(menuWindowMargin, Math.min(start, room - menuWindowMargin - size));
  return { left: fit(left, menu.width, window.width), top: fit(top, menu.height, window.height) };
}

export interface MenuActionItem {
  label: string;
  icon?: IconName;
  detail?: string;
  danger?: boolean;
  disabled?: boolean;
  onSelect: () => void;
}

export interface MenuRadioOption {
  label: string;
  detail?: string;
  checked: boolean;
  onSelect: () => void;
}

export type MenuEntry =
  | { kind: "separator" }
  | ({ kind: "action" } & MenuActionItem)
  | { kind: "checkbox"; label: string; checked: boolean; onSelect: () => void }
  | {
      kind: "group";
      heading: string;
      detail?: string;
      /** Leads the detail line, e.g. an Avatar. */
      lead?: ReactNode;
      actions: readonly MenuActionItem[];
    }
  | { kind: "radio-group"; heading: string; options: readonly MenuRadioOption[] };

/** What the trigger element must carry: spread it onto a Button or IconButton. */
export interface MenuTriggerProps {
  ref: RefObject<HTMLButtonElement | null>;
  "aria-haspopup": "menu";
  "aria-expanded": boolean;
  "aria-controls": string | undefined;
  onClick: () => void;
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
}

export interface MenuProps {
  /** The menu's accessible name. */
  label: string;
  /** Entries in order; false, null and undefined are left out. */
  entries: readonly (MenuEntry | false | null | undefined)[];
  placement?: MenuPlacement;
  /** At least 320 px wide instead of 220 px. */
  wide?: boolean;
  trigger: (props: MenuTriggerProps) => ReactNode;
  onOpenChange?: (open: boolean) => void;
}

type OpenAt = "first" | "last";

/** Lets a container (a row's actions) know while a menu inside it is open. */
export const MenuOpenContext = createContext<((open: boolean) => void) | null>(null);

interface Opened {
  at: OpenAt;
  /** Where the popup is put: the page's body, or the dialog panel that holds the trigger. */
  layer: HTMLElement;
}

// The popup lives at the top of the page, so that no layer of the shell (a drawer, a side panel)
// is drawn over it. Inside a modal dialog it stays in the dialog's panel (marked as a layer for
// popups), since all else is inert there and a press beside the panel closes the dialog.
function popupLayer(trigger: HTMLElement | null): HTMLElement {
  return trigger?.closest<HTMLElement>("[data-popup-layer]") ?? document.body;
}

/** A pop-up list of entries opened by a trigger button. */
export function Menu({
  label,
  entries,
  placement = "below-start",
  wide,
  trigger,
  onOpenChange,
}: MenuProps) {
  const [opened, setOpened] = useState<Opened | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  const reportOpen = useEffectEvent((isOpen: boolean) => onOpenChange?.(isOpen));

  const open = opened !== null;
  const reportedOpen = useRef(open);
  const tellContainer = useContext(MenuOpenContext);
  useEffect(() => {
    if (reportedOpen.current === open) return;
    reportedOpen.current = open;
    reportOpen(open);
    tellContainer?.(open);
  }, [open, tellContainer]);
  useEffect(() => () => tellContainer?.(false), [tellContainer]);

  const close = useCallback((returnFocus: boolean) => {
    setOpened(null);
    if (returnFocus) triggerRef.current?.focus();
  }, []);

  const openAt = (at: OpenAt) => setOpened({ at, layer: popupLayer(triggerRef.current) });

  const triggerProps: MenuTriggerProps = {
    ref: triggerRef,
    "aria-haspopup": "menu",
    "aria-expanded": open,
    "aria-controls": open ? menuId : undefined,
    onClick: () => (open ? setOpened(null) : openAt("first")),
    onKeyDown: (event) => {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        openAt(event.key === "ArrowDown" ? "first" : "last");
      }
    },
  };

  return (
    <>
      {trigger(triggerProps)}
      {opened &&
        createPortal(
          <MenuPopup
            id={menuId}
            label={label}
            entries={entries}
            placement={placement}
            wide={wide}
            openAt={opened.at}
            triggerRef={triggerRef}
            close={close}
          />,
          opened.layer,
        )}
    </>
  );
}

interface PopupProps {
  id: string;
  label: string;
  entries: MenuProps["entries"];
  placement: MenuPlacement;
  wide?: boolean;
  openAt: OpenAt;
  triggerRef: RefObject<HTMLButtonElement | null>;
  close: (returnFocus: boolean) => void;
}

function MenuPopup({ id, label, entries, placement, wide, openAt, triggerRef, close }: PopupProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);

  const place = useCallback(() => {
    const menu = menuRef.current;
    const anchor = triggerRef.current;
    if (!menu || !anchor) return;
    const rect = anchor.getBoundingClientRect();
    const next = placeMenu(
      { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
      { width: menu.offsetWidth, height: menu.offsetHeight },
      { width: document.documentElement.clientWidth, height: window.innerHeight },
      placement,
    );
    setPosition((current) =>
      current && current.left === next.left && current.top === next.top ? current : next,
    );
  }, [placement, triggerRef]);

  // Focus moves in once per opening.
  const focusFirstAt = useRef(openAt);
  useLayoutEffect(() => {
    const items = focusableItems(menuRef.current);
    (focusFirstAt.current === "first" ? items[0] : items[items.length - 1])?.focus();
  }, []);

  // Placed before it is first drawn, and again whenever the window or the menu changes size or
  // anything scrolls.
  useLayoutEffect(() => {
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    if (menuRef.current) resized?.observe(menuRef.current);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      resized?.disconnect();
    };
  }, [place]);

  // Escape returns the focus to the trigger; a press outside, or the focus moving elsewhere in
  // the page (F6, a script), closes the menu and leaves the focus where that put it.
  useDismiss({
    active: true,
    inside: [menuRef, triggerRef],
    onEscape: () => close(true),
    onPressOutside: () => close(false),
    onFocusOutside: () => close(false),
  });

  const move = useRovingFocus({ items: focusableItems, enterFromContainer: true });
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Tab") {
      event.preventDefault();
      event.stopPropagation();
      close(true);
      return;
    }
    move(event);
  };

  const choose = (item: { disabled?: boolean; onSelect: () => void }) => {
    if (item.disabled) return;
    close(true);
    item.onSelect();
  };

  return (
    <div
      ref={menuRef}
      id={id}
      role="menu"
      aria-label={label}
      // A press on a heading or separator keeps the focus in the menu.
      tabIndex={-1}
      className="kit-menu"
      data-wide={wide ? "" : undefined}
      data-measuring={position ? undefined : ""}
      style={position ? { left: position.left, top: position.top } : { left: 0, top: 0 }}
      onKeyDown={onKeyDown}
    >
      {entries.map((entry, index) =>
        entry ? <MenuEntryView key={index} entry={entry} choose={choose} /> : null,
      )}
    </div>
  );
}

function focusableItems(menu: HTMLElement | null): HTMLElement[] {
  return menu ? Array.from(menu.querySelectorAll<HTMLElement>("[data-menu-item]")) : [];
}

type Choose = (item: { disabled?: boolean; onSelect: () => void }) => void;

function MenuEntryView({ entry, choose }: { entry: MenuEntry; choose: Choose }) {
  const headingId = useId();
  switch (entry.kind) {
    case "separator":
      return <div role="separator" className="kit-menu__separator" />;
    case "action":
      return <ActionItem item={entry} choose={choose} />;
    case "checkbox":
      return (
        <button
          type="button"
          role="menuitemcheckbox"
          aria-checked={entry.checked}
          tabIndex={-1}
          className="kit-menu__item"
          data-menu-item=""
          onClick={() => choose(entry)}
        >
          <span className="kit-menu__text">{entry.label}</span>
          <span className="kit-menu__mark">{entry.checked && <Icon name="check" />}</span>
        </button>
      );
    case "group":
      return (
        <div role="group" aria-labelledby={headingId}>
          <div className="kit-menu__heading" id={headingId}>
            <span className="kit-menu__text">
              <span className="kit-menu__heading-title">{entry.heading}</span>
              {entry.detail && (
                <span className="kit-menu__detail">
                  {entry.lead}
                  <span className="kit-menu__ellipsis">{entry.detail}</span>
                </span>
              )}
            </span>
          </div>
          {entry.actions.map((action, index) => (
            <ActionItem key={index} item={action} choose={choose} />
          ))}
        </div>
      );
    case "radio-group":
      return (
        <div role="group" aria-labelledby={headingId}>
          <div className="kit-menu__heading" id={headingId}>
            <span className="kit-menu__heading-title">{entry.heading}</span>
          </div>
          {entry.options.map((option, index) => (
            <button
              key={index}
              type="button"
              role="menuitemradio"
              aria-checked={option.checked}
              tabIndex={-1}
              className="kit-menu__item"
              data-menu-item=""
              onClick={() => choose(option)}
            >
              <span className="kit-menu__radio-dot" aria-hidden="true" />
              <span className="kit-menu__text">
                <span>{option.label}</span>
                {option.detail && <span className="kit-menu__detail">{option.detail}</span>}
              </span>
            </button>
          ))}
        </div>
      );
  }
}

function ActionItem({ item, choose }: { item: MenuActionItem; choose: Choose }) {
  return (
    <button
      type="button"
      role="menuitem"
      tabIndex={-1}
      aria-disabled={item.disabled ? true : undefined}
      className="kit-menu__item"
      data-menu-item=""
      data-danger={item.danger ? "" : undefined}
      onClick={() => choose(item)}
    >
      {item.icon && <Icon name={item.icon} />}
      <span className="kit-menu__text">
        <span>{item.label}</span>
        {item.detail && <span className="kit-menu__detail">{item.detail}</span>}
      </span>
    </button>
  );
}
