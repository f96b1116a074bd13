import { invokeHost, isInHost } from "../../core/host";

// Inside the desktop app the host opens the system's browser; in a plain browser a new tab that
// cannot reach back into this page.
export function openLink(url: string): void {
  if (!isInHost()) {
    window.open(url, "_blank", "noopener");
    return;
  }
  invokeHost("open_link", { url }).catch(() => console.error("the link was not opened"));
}
