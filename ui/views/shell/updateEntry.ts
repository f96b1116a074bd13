import type { MenuEntry } from "../../kit";
import type { UpdateState } from "../../core/updates";

interface UpdateOperations {
  check(): void;
  install(): void;
}

// The settings menu's update entry: the first row that fits the state. Shown only while updates
// are on.
export function updateEntry(state: UpdateState, operations: UpdateOperations): MenuEntry | null {
  if (!state.on) return null;
  const entry = (label: string, detail: string | undefined, onSelect?: () => void): MenuEntry => ({
    kind: "action",
    label,
    icon: "download",
    detail,
    disabled: !onSelect,
    onSelect: onSelect ?? (() => {}),
  });
  if (state.installing) return entry("Updating…", "Quib restarts by itself.");
  if (state.ready !== null) {
    const version = state.ready;
    const detail = state.held
      ? `Quib ${version} is ready. Not during a call.`
      : state.failed === "install"
        ? `Quib ${version} did not install. Try again.`
        : `Quib ${version} is ready.`;
    return entry("Restart to update", detail, state.held ? undefined : operations.install);
  }
  if (state.checking) return entry("Checking for updates…", undefined);
  const detail =
    state.failed === "check"
      ? "The last check failed."
      : state.upToDate
        ? "Quib is up to date."
        : undefined;
  return entry("Check for updates", detail, operations.check);
}

// Whether the settings button says that an update waits.
export function updateWaits(state: UpdateState): boolean {
  return state.on && state.ready !== null && !state.installing;
}
