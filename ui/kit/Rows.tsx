import {
  Children,
  Fragment,
  isValidElement,
  type ComponentPropsWithRef,
  type KeyboardEvent,
  type ReactNode,
  type Ref,
  useState,
} from "react";
import { Link, useMatch, useResolvedPath, type To } from "react-router";
import { Icon, type IconName } from "./Icon";
import { MenuOpenContext } from "./Menu";
import { CountBadge } from "./Badge";
import { useRovingFocus } from "./internal/useRovingFocus";
import { VisuallyHidden } from "./VisuallyHidden";
import "./Rows.css";

const focusableSelector =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), [tabindex]:not([tabindex="-1"])';

function rowFocusTarget(row: Element): HTMLElement | null {
  return row.querySelector<HTMLElement>("[data-row-focus]") ?? row.querySelector(focusableSelector);
}

// The rows of a list, not those of lists nested in them.
function rowsIn(list: HTMLElement): HTMLElement[] {
  return Array.from(list.children)
    .map((item) => item.querySelector<HTMLElement>(":scope > .kit-row"))
    .filter((row): row is HTMLElement => row !== null);
}

// The rows among the children, with fragments opened, each under a key of its own so that a row
// keeps its element (and its focus) when rows move.
function rowsOf(children: ReactNode, prefix = ""): { key: string; row: ReactNode }[] {
  return Children.toArray(children).flatMap((child, index) => {
    const key = prefix + (isValidElement(child) && child.key !== null ? child.key : index);
    return isValidElement<{ children?: ReactNode }>(child) && child.type === Fragment
      ? rowsOf(child.props.children, `${key}/`)
      : [{ key, row: child }];
  });
}

export interface RowListProps extends Omit<ComponentPropsWithRef<"ul">, "className" | "style"> {
  children?: ReactNode;
}

/**
 * A list of rows. While focus is in one of its rows, Arrow Down and Arrow Up move between rows
 * (wrapping around), Home and End go to the first and the last.
 */
export function RowList({ children, onKeyDown, ...rest }: RowListProps) {
  const move = useRovingFocus({ items: rowsIn, focusTarget: rowFocusTarget });
  const onListKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    onKeyDown?.(event);
    move(event);
  };
  return (
    <ul className="kit-row-list" onKeyDown={onListKeyDown} {...rest}>
      {rowsOf(children).map(({ key, row }) => (
        <li key={key} className="kit-row-item">
          {row}
        </li>
      ))}
    </ul>
  );
}

interface RowContentProps {
  label: ReactNode;
  detail?: ReactNode;
  /** An icon name or an element such as an Avatar. */
  leading?: IconName | ReactNode;
  /** Content at the right of the text (not interactive in a LinkRow). */
  trailing?: ReactNode;
  /** true draws a dot (spoken ", unread"); a number above 0 draws a CountBadge. */
  unread?: boolean | number;
  /** What the badge's number counts, for screen readers ("unread messages"). */
  unreadLabel?: string;
  tall?: boolean;
}

function RowContent({ label, detail, leading, trailing, unread, unreadLabel }: RowContentProps) {
  return (
    <>
      {leading !== undefined && leading !== null && (
        <span className="kit-row__lead">
          {typeof leading === "string" ? <Icon name={leading as IconName} /> : leading}
        </span>
      )}
      <span className="kit-row__text">
        <span className="kit-row__label">{label}</span>
        {detail && <span className="kit-row__detail">{detail}</span>}
      </span>
      {(trailing || unread === true || (typeof unread === "number" && unread > 0)) && (
        <span className="kit-row__trail">
          {trailing}
          {unread === true && (
            <>
              <span className="kit-row__unread-dot" aria-hidden="true" />
              <VisuallyHidden>, unread</VisuallyHidden>
            </>
          )}
          {typeof unread === "number" && unread > 0 && (
            <CountBadge count={unread} label={unreadLabel ?? "unread"} />
          )}
        </span>
      )}
    </>
  );
}

function isUnread(unread: boolean | number | undefined) {
  return unread === true || (typeof unread === "number" && unread > 0);
}

export interface RowProps extends RowContentProps {
  /** Buttons at the row's right end. */
  actions?: ReactNode;
  /** Content under the row, such as a nested list. */
  children?: ReactNode;
  icon?: IconName;
  /** The row's element, e.g. for the speaking marker that is set on it directly. */
  ref?: Ref<HTMLDivElement>;
}

/** A row that is not a link; its actions always show. */
export function Row({ actions, children, icon, tall, ref, ...content }: RowProps) {
  return (
    <>
      <div
        ref={ref}
        className="kit-row"
        data-tall={tall ? "" : undefined}
        data-unread={isUnread(content.unread) ? "" : undefined}
      >
        <RowContent {...content} leading={content.leading ?? icon} />
        {actions && <span className="kit-row__actions">{actions}</span>}
      </div>
      {children}
    </>
  );
}

export interface LinkRowProps extends RowProps {
  to: To;
  replace?: boolean;
  state?: unknown;
  /** Overrides the link's accessible name. */
  "aria-label"?: string;
  id?: string;
}

/**
 * A row that is a navigation link, drawn as current on its own page. Its actions sit at the
 * right end and show on hover, on keyboard focus and while their menu is open.
 */
export function LinkRow({
  to,
  replace,
  state,
  actions,
  children,
  icon,
  tall,
  "aria-label": ariaLabel,
  id,
  ref,
  ...content
}: LinkRowProps) {
  const path = useResolvedPath(to);
  const current = useMatch({ path: path.pathname, end: true }) !== null;
  const [menuOpen, setMenuOpen] = useState(false);
  return (
    <>
      <div
        ref={ref}
        className="kit-row"
        data-link=""
        data-tall={tall ? "" : undefined}
        data-current={current ? "" : undefined}
        data-unread={isUnread(content.unread) ? "" : undefined}
      >
        <Link
          to={to}
          replace={replace}
          state={state}
          className="kit-row__link"
          aria-current={current ? "page" : undefined}
          aria-label={ariaLabel}
          id={id}
          data-row-focus=""
        >
          <RowContent {...content} leading={content.leading ?? icon} />
        </Link>
        {actions && (
          <span className="kit-row__actions" data-menu-open={menuOpen ? "" : undefined}>
            <MenuOpenContext.Provider value={setMenuOpen}>{actions}</MenuOpenContext.Provider>
          </span>
        )}
      </div>
      {children}
    </>
  );
}
