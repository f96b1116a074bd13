// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService } from "../../test/fakeService";
import { fakeWebSockets } from "../../test/fakeWebSocket";
import { reachSession } from "../../test/session";
import { openApp } from "../../test/app";
import { SidePanel, SidePanelButton, useSidePanel } from "./SidePanel";

// The real session and realtime connection, signed in, against a fake service and fake sockets.
// A ticket is refused as if offline unless the test queues one.
const user = { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false };
const service = fakeService({ email: true });
service.always("POST /api/realtime/tickets", "offline");
service.always("GET /api/session", { status: 200, body: { user } });
let sockets = fakeWebSockets();

const ticketRequests = () =>
  service.requests.filter((request) => request.line === "POST /api/realtime/tickets").length;
const ticket = () =>
  service.answer("POST /api/realtime/tickets", { status: 200, body: { ticket: "t1" } });

beforeAll(async () => {
  vi.stubGlobal("fetch", service.fetch);
  await reachSession(service, { status: "signed-in", user });
  vi.unstubAllGlobals();
});

// A window whose width the test changes; media queries follow it like the browser's do.
const viewport = {
  width: 1280,
  listeners: new Set<() => void>(),
  resize(width: number) {
    act(() => {
      viewport.width = width;
      for (const listener of viewport.listeners) listener();
    });
  },
};

function matches(query: string): boolean {
  const max = /max-width:\s*(\d+)px/.exec(query);
  const min = /min-width:\s*(\d+)px/.exec(query);
  if (max) return viewport.width <= Number(max[1]);
  if (min) return viewport.width >= Number(min[1]);
  return false;
}

beforeEach(() => {
  sockets = fakeWebSockets();
  vi.stubGlobal("fetch", service.fetch);
  vi.stubGlobal("WebSocket", sockets.WebSocket);
  viewport.width = 1280;
  viewport.listeners.clear();
  window.matchMedia = ((query: string) => ({
    get matches() {
      return matches(query);
    },
    media: query,
    addEventListener: (_: string, listener: () => void) => viewport.listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => viewport.listeners.delete(listener),
  })) as unknown as typeof window.matchMedia;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const body = () => document.querySelector(".shell-body")!;
const main = () => document.getElementById("main")!;
const drawerButton = () => screen.getByRole("button", { name: "Open channels and rooms" });

describe("drawer", () => {
  beforeEach(() => {
    viewport.width = 600;
  });

  it("opens on the current page's link and closes with Escape onto the drawer button", () => {
    openApp();
    fireEvent.click(drawerButton());
    expect(body().getAttribute("data-drawer-open")).toBe("true");
    expect(main().hasAttribute("inert")).toBe(true);
    expect(document.activeElement).toBe(screen.getByRole("link", { name: "All friends" }));

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(main().hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(drawerButton());
  });

  it("closes onto the drawer button when the scrim is clicked", () => {
    openApp();
    fireEvent.click(drawerButton());
    fireEvent.click(document.querySelector(".shell-scrim")!);
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(document.activeElement).toBe(drawerButton());
  });

  it("closes onto the main region when the user navigates from it", () => {
    const router = openApp("/no/such/place");
    fireEvent.click(drawerButton());
    // No link of the sidebar is current on the not-found page, so the sidebar itself has focus.
    expect(document.activeElement).toBe(screen.getByRole("navigation", { name: "Home" }));
    fireEvent.click(screen.getByRole("link", { name: "All friends" }));
    expect(router.state.location.pathname).toBe("/friends");
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(document.activeElement).toBe(main());
  });

  it("closes when the window becomes wide, and stays closed when it narrows again", () => {
    openApp();
    fireEvent.click(drawerButton());
    viewport.resize(1000);
    expect(body().getAttribute("data-drawer-open")).toBe("false");
    expect(screen.queryByRole("button", { name: "Open channels and rooms" })).toBeNull();
    viewport.resize(600);
    expect(body().getAttribute("data-drawer-open")).toBe("false");
  });
});

describe("connection notice", () => {
  const statusLine = () => screen.getByRole("status");
  const retry = () => screen.queryByRole("button", { name: "Retry now" });
  const advance = (milliseconds: number) => act(() => vi.advanceTimersByTimeAsync(milliseconds));
  const ready = { type: "ready", data: { pingInterval: 30000 } };

  it.each([
    {
      stalled: "connecting",
      connectFirst: false,
      text: "Connecting… What you see may be out of date.",
      after: "Connected.",
    },
    {
      stalled: "reconnecting",
      connectFirst: true,
      text: "Reconnecting… What you see may be out of date.",
      after: "Reconnected.",
    },
  ] as const)("while $stalled and stalled, then back", async ({ connectFirst, text, after }) => {
    vi.useFakeTimers();
    if (connectFirst) ticket();
    openApp();
    expect(statusLine().textContent).toBe("");
    expect(retry()).toBeNull();

    if (connectFirst) {
      await advance(0);
      act(() => sockets.last.receive(ready));
      act(() => sockets.last.closedByService(1006));
    }
    // Every ticket fails until the connection has tried for long enough to count as stalled.
    await advance(5000);
    expect(statusLine().textContent).toBe(text);
    ticket();
    const asked = ticketRequests();
    fireEvent.click(retry()!);
    expect(ticketRequests()).toBe(asked + 1);

    await advance(0);
    act(() => sockets.last.receive(ready));
    expect(statusLine().textContent).toBe(after);
    expect(retry()).toBeNull();
  });
});

describe("side panel", () => {
  function View() {
    const panel = useSidePanel();
    return (
      <main>
        <SidePanelButton control={panel} icon="users" label="Members" />
        <SidePanel control={panel} label="Members" closeLabel="Close members">
          <p>Ada</p>
        </SidePanel>
      </main>
    );
  }

  const button = () => screen.getByRole("button", { name: "Members" });
  const panel = () => screen.queryByRole("complementary", { name: "Members" });

  it("keeps the wide and the narrow choice apart", () => {
    render(<View />);
    expect(panel()).not.toBeNull();
    expect(button().getAttribute("aria-pressed")).toBe("true");

    fireEvent.click(button());
    expect(panel()).toBeNull();

    viewport.resize(900);
    expect(panel()).toBeNull();
    fireEvent.click(button());
    expect(panel()?.getAttribute("data-overlay")).toBe("true");
    expect(document.activeElement).toBe(panel());

    viewport.resize(1280);
    expect(panel()).toBeNull();
  });

  it("as an overlay closes with Escape or its close button, back onto the header button", () => {
    viewport.width = 900;
    render(<View />);
    expect(panel()).toBeNull();

    fireEvent.click(button());
    fireEvent.keyDown(panel()!, { key: "Escape" });
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(button());

    fireEvent.click(button());
    fireEvent.click(screen.getByRole("button", { name: "Close members" }));
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(button());
  });
});
