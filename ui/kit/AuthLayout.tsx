import { useId, type ReactNode } from "react";
import { Icon } from "./Icon";
import "./AuthLayout.css";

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
            {/* Focusable by script, so that arriving on the page can start there. */}
            <h1 id={titleId} className="kit-auth__title" tabIndex={-1}>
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
