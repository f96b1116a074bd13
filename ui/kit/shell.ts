import { createContext, useContext } from "react";

/** What the app shell tells every view inside it. */
export interface ShellContextValue {
  /** True while the window is at most 719 px wide. */
  narrow: boolean;
  drawerOpen: boolean;
  openDrawer: () => void;
  closeDrawer: () => void;
  /** The name of the button that opens the drawer. */
  drawerLabel: string;
}

const outsideShell: ShellContextValue = {
  narrow: false,
  drawerOpen: false,
  openDrawer: () => {},
  closeDrawer: () => {},
  drawerLabel: "",
};

// Kept in the kit so that ViewHeader can place the drawer button; the AppShell provides it.
export const ShellContext = createContext<ShellContextValue>(outsideShell);

export function useShell(): ShellContextValue {
  return useContext(ShellContext);
}
