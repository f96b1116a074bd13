import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useLocation } from "react-router";
import { ShellContext, useDismiss, useShell, type ShellContextValue } from "../../kit";
import { ConnectionNotice } from "./ConnectionNotice";
import { narrowQuery, useMediaQuery } from "./media";
import { Rail } from "./Rail";
import { moveFocusBetweenRegions } from "./regions";
import { VoiceDock } from "../voice/VoiceDock";
import "./shell.css";

function focusMain() {
  document.getElementById("main")?.focus();
}

// The signed-in frame. The layout inside (Home or channel) renders the sidebar and the main region.
export function AppShell({ children }: { children: ReactNode }) {
  const narrow = useMediaQuery(narrowQuery);
  // The drawer belongs to the place it was opened at: any navigation, even to the same path, or
  // widening the window closes it.
  const { key } = useLocation();
  const [drawerAt, setDrawerAt] = useState<string | null>(null);
  const drawerOpen = narrow && drawerAt === key;
  // Navigating or widening forgets the drawer, so it does not reopen by itself later (going back
  // to the same history entry, narrowing again).
  if (drawerAt !== null && !drawerOpen) setDrawerAt(null);
  const focusOnClose = useRef<"main" | "drawer-button">("main");
  const wasOpen = useRef(false);

  const openDrawer = useCallback(() => {
    focusOnClose.current = "main";
    setDrawerAt(key);
  }, [key]);

  const closeDrawer = useCallback(() => {
    focusOnClose.current = "drawer-button";
    setDrawerAt(null);
  }, []);

  useLayoutEffect(() => {
    if (drawerOpen && !wasOpen.current) {
      const sidebar = document.querySelector<HTMLElement>("[data-sidebar]");
      const current = sidebar?.querySelector<HTMLElement>('[aria-current="page"]');
      (current ?? sidebar)?.focus();
    } else if (!drawerOpen && wasOpen.current && narrow) {
      if (focusOnClose.current === "drawer-button")
        document.getElementById("drawer-button")?.focus();
      else focusMain();
    }
    wasOpen.current = drawerOpen;
  }, [drawerOpen, narrow]);

  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (moveFocusBetweenRegions(event)) event.preventDefault();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  // Escape anywhere in the body row closes the drawer, unless a menu or dialog inside takes it.
  const bodyRef = useRef<HTMLDivElement>(null);
  useDismiss({ active: drawerOpen, inside: [bodyRef], onEscape: closeDrawer });

  const shell = useMemo<ShellContextValue>(
    () => ({ narrow, drawerOpen, openDrawer, closeDrawer, drawerLabel: "Open channels and rooms" }),
    [narrow, drawerOpen, openDrawer, closeDrawer],
  );

  return (
    <ShellContext.Provider value={shell}>
      <div className="shell" data-narrow={narrow}>
        <a
          className="shell-skip-link"
          href="#main"
          // Its target lies inert under the open drawer.
          inert={drawerOpen}
          onClick={(event) => {
            event.preventDefault();
            focusMain();
          }}
        >
          Skip to content
        </a>
        <ConnectionNotice />
        <div ref={bodyRef} className="shell-body" data-drawer-open={drawerOpen}>
          <Rail />
          {children}
          {drawerOpen && <div className="shell-scrim" onClick={closeDrawer} />}
        </div>
        <VoiceDock />
      </div>
    </ShellContext.Provider>
  );
}

// The sidebar of a layout: a navigation region with a header and a body.
export function ShellSidebar({
  label,
  title,
  children,
}: {
  label: string;
  title: ReactNode;
  children: ReactNode;
}) {
  return (
    <nav className="shell-sidebar" aria-label={label} data-region data-sidebar tabIndex={-1}>
      <header className="shell-sidebar-header">
        <h2 className="shell-sidebar-title">{title}</h2>
      </header>
      <div className="shell-sidebar-body">{children}</div>
    </nav>
  );
}

// The main region: holds the routed view and its side panel; inert while the drawer lies over it.
export function ShellMain({ children }: { children: ReactNode }) {
  const { drawerOpen } = useShell();
  return (
    <main id="main" className="shell-main" data-region tabIndex={-1} inert={drawerOpen}>
      {children}
    </main>
  );
}
