import type { ReactNode } from "react";
import { IconButton } from "./Button";
import { Icon, type IconName } from "./Icon";
import { useShell } from "./shell";
import "./ViewHeader.css";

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
  const { narrow, openDrawer, drawerLabel } = useShell();
  return (
    <header className="kit-view-header" data-drawer={narrow ? "" : undefined}>
      {narrow && (
        <IconButton
          id="drawer-button"
          icon="menu"
          label={drawerLabel}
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
