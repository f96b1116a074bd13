import { useEffect, useSyncExternalStore } from "react";
import { emailEnabled, loadFeatures, subscribeFeatures } from "../../core/features";

// Screens that offer mail ask for the features when shown; until they are known mail counts as off.
export function useEmailEnabled(): boolean {
  useEffect(() => {
    void loadFeatures();
  }, []);
  return useSyncExternalStore(subscribeFeatures, emailEnabled);
}

// React moves focus on mount only for form controls; a link that takes over from a form (the way
// on after a result) needs it done by hand.
export function focusOnMount(element: HTMLElement | null): void {
  element?.focus();
}
