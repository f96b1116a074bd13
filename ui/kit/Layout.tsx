import { useId, type ReactNode } from "react";
import { IconButton } from "./Button";
import { Icon, type IconName } from "./Icon";
import { useShell } from "./shell";

/** Text for screen readers only. */
export function VisuallyHidden({ children }: { children: ReactNode }) {
  return <span className="visually-hidden">{children}</span>;
}

/** The number shown on a badge: "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export interface CountBadgeProps {
  count: number;
  /** Read after the number by screen readers, e.g. "friend requests". */
  label: string;
}

/** A pill with a count; nothing at 0. */
export function CountBadge({ count, label }: CountBadgeProps) {
  if (!(count > 0)) return null;
  return (
    <span className="kit-badge">
      {badgeText(count)}
      <VisuallyHidden>{` ${label}`}</VisuallyHidden>
    </span>
  );
}

export interface ListHeadingProps {
  title: string;
  count?: number;
  /** An action at the right end, such as a small IconButton. */
  action?: ReactNode;
  level?: 2 | 3;
  id?: string;
}

/** A small upper-case heading over a list, with an optional count. */
export function ListHeading({ title, count, action, level = 2, id }: ListHeadingProps) {
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <div className="kit-list-heading">
      <Heading id={id} className="kit-list-heading__title">
        {title}
        {count !== undefined && <span className="kit-list-heading__count">{` · ${count}`}</span>}
      </Heading>
      {action}
    </div>
  );
}

export interface EmptyStateProps {
  icon: IconName;
  title: string;
  text?: ReactNode;
  /** A button or link, or several. */
  action?: ReactNode;
  level?: 2 | 3;
}

/** A centred block for a view or list with nothing to show. */
export function EmptyState({ icon, title, text, action, level = 2 }: EmptyStateProps) {
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <div className="kit-empty">
      <div className="kit-empty__tile">
        <Icon name={icon} size={24} />
      </div>
      <Heading className="kit-empty__title">{title}</Heading>
      {text && <p className="kit-empty__text">{text}</p>}
      {action && <div className="kit-empty__action">{action}</div>}
    </div>
  );
}

export interface ViewHeaderProps {
  title: ReactNode;
  /** An icon name or an element such as an Avatar, before the title. */
  leading?: IconName | ReactNode;
  detail?: ReactNode;
  /** Buttons at the right end. */
  actions?: ReactNode;
}

/** The header of a view in the shell; on narrow windows it starts with the drawer button. */
export function ViewHeader({ title, leading, detail, actions }: ViewHeaderProps) {
  const { narrow, openDrawer } = useShell();
  return (
    <header className="kit-view-header" data-drawer={narrow ? "" : undefined}>
      {narrow && (
        <IconButton
          id="drawer-button"
          icon="menu"
          label="Open channels and rooms"
          size="compact"
          onClick={openDrawer}
        />
      )}
      {leading && (
        <span className="kit-view-header__lead">
          {typeof leading === "string" ? <Icon name={leading as IconName} size={20} /> : leading}
        </span>
      )}
      <div className="kit-view-header__text">
        <h1 className="kit-view-header__title">{title}</h1>
        {detail && <p className="kit-view-header__detail">{detail}</p>}
      </div>
      {actions && <div className="kit-view-header__actions">{actions}</div>}
    </header>
  );
}

export interface AuthLayoutProps {
  /** The page's main heading, at the top of the card. */
  title: string;
  lead?: ReactNode;
  /** A bordered box above the card. */
  banner?: ReactNode;
  /** A line under the card. */
  footer?: ReactNode;
  children?: ReactNode;
}

/** The page of the signed-out screens: brand, optional banner, the card, an optional footer. */
export function AuthLayout({ title, lead, banner, footer, children }: AuthLayoutProps) {
  const titleId = useId();
  return (
    <main className="kit-auth">
      <div className="kit-auth__column">
        <div className="kit-auth__brand">
          <span className="kit-auth__tile">
            <Icon name="logo" size={26} />
          </span>
          <span className="kit-auth__wordmark">Quib</span>
        </div>
        {banner && <div className="kit-auth__banner">{banner}</div>}
        <section className="kit-auth__card" aria-labelledby={titleId}>
          <div className="kit-auth__head">
            <h1 id={titleId} className="kit-auth__title">
              {title}
            </h1>
            {lead && <p className="kit-auth__lead">{lead}</p>}
          </div>
          {children && <div className="kit-auth__content">{children}</div>}
        </section>
        {footer && <p className="kit-auth__footer">{footer}</p>}
      </div>
    </main>
  );
}
