import { createContext, useContext } from "react";

/** What the app shell tells every view inside it. */
export interface ShellContextValue {
  /** True while the window is at most 719 px wide. */
  narrow: boolean;
  drawerOpen: boolean;
  openDrawer: () => void;
  closeDrawer: () => void;
}

const outsideShell: ShellContextValue = {
  narrow: false,
  drawerOpen: false,
  openDrawer: () => {},
  closeDrawer: () => {},
};

// Kept in the kit so that ViewHeader can place the drawer button; the AppShell provides it.
export const ShellContext = createContext<ShellContextValue>(outsideShell);

export function useShell(): ShellContextValue {
  return useContext(ShellContext);
}
