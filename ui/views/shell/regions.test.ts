// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { moveFocusBetweenRegions, regionCandidates } from "./regions";

// The frame as the shell draws it: the side panel sits inside the main region, the drawer's
// sidebar is hidden on narrow windows, and the main region can be made inert.
function frame({ sidebarHidden = false, mainInert = false, panel = true } = {}) {
  document.body.innerHTML = `
    <a id="skip" href="#main">Skip to content</a>
    <nav id="rail" data-region tabindex="-1"><a id="home" href="/friends">Home</a></nav>
    <nav id="sidebar" data-region tabindex="-1" ${sidebarHidden ? 'style="display: none"' : ""}>
      <a id="friends" href="/friends">All friends</a>
    </nav>
    <div ${mainInert ? "inert" : ""}>
      <main id="main" data-region tabindex="-1">
        <button id="in-main">Add friend</button>
        <aside id="panel" data-region tabindex="-1" ${panel ? "" : "hidden"}><button id="in-panel">Close</button></aside>
      </main>
    </div>
    <footer id="dock" data-region tabindex="-1"><button id="in-dock">Mute</button></footer>`;
}

function press(key: string, modifiers: KeyboardEventInit = {}) {
  const event = new KeyboardEvent("keydown", {
    key,
    bubbles: true,
    cancelable: true,
    ...modifiers,
  });
  return moveFocusBetweenRegions(event);
}

function focus(id: string) {
  document.getElementById(id)!.focus();
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("region candidates", () => {
  it.each([
    { name: "all shown", options: {}, ids: ["rail", "sidebar", "main", "panel", "dock"] },
    {
      name: "hidden sidebar",
      options: { sidebarHidden: true },
      ids: ["rail", "main", "panel", "dock"],
    },
    { name: "inert main region", options: { mainInert: true }, ids: ["rail", "sidebar", "dock"] },
    {
      name: "closed side panel",
      options: { panel: false },
      ids: ["rail", "sidebar", "main", "dock"],
    },
  ])("$name", ({ options, ids }) => {
    frame(options);
    expect(regionCandidates().map((region) => region.id)).toEqual(ids);
  });
});

describe("F6 and Shift+F6", () => {
  it.each([
    { from: "friends", shift: false, to: "main" },
    { from: "friends", shift: true, to: "rail" },
    // Inside the panel the panel is the current region, not the main region around it.
    { from: "in-panel", shift: false, to: "dock" },
    { from: "in-panel", shift: true, to: "main" },
    { from: "in-main", shift: false, to: "panel" },
    { from: "in-dock", shift: false, to: "rail" },
    { from: "home", shift: true, to: "dock" },
    // Outside every region: F6 goes to the first, Shift+F6 to the last.
    { from: "skip", shift: false, to: "rail" },
    { from: "skip", shift: true, to: "dock" },
  ])("from $from with shift $shift goes to $to", ({ from, shift, to }) => {
    frame();
    focus(from);
    expect(press("F6", { shiftKey: shift })).toBe(true);
    expect(document.activeElement?.id).toBe(to);
  });

  it("skips a hidden region", () => {
    frame({ sidebarHidden: true });
    focus("home");
    press("F6");
    expect(document.activeElement?.id).toBe("main");
  });

  it.each([{ ctrlKey: true }, { altKey: true }, { metaKey: true }])(
    "ignores F6 with %o",
    (modifier) => {
      frame();
      focus("friends");
      expect(press("F6", modifier)).toBe(false);
      expect(document.activeElement?.id).toBe("friends");
    },
  );

  it("does nothing when there is no region", () => {
    document.body.innerHTML = `<button id="alone">Alone</button>`;
    focus("alone");
    expect(press("F6")).toBe(false);
    expect(document.activeElement?.id).toBe("alone");
  });
});
