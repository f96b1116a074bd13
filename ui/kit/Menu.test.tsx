// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { IconButton } from "./Button";
import { Menu, placeMenu, type MenuEntry, type MenuPlacement } from "./Menu";

afterEach(cleanup);

describe("placeMenu", () => {
  const windowSize = { width: 1000, height: 700 };
  const menu = { width: 220, height: 150 };
  const trigger = { left: 300, top: 200, width: 40, height: 40 };

  it.each<[MenuPlacement, { left: number; top: number }]>([
    ["below-start", { left: 300, top: 246 }],
    ["below-end", { left: 120, top: 246 }],
    ["above-start", { left: 300, top: 44 }],
    ["above-end", { left: 120, top: 44 }],
    // Right of the trigger, bottom edges aligned.
    ["right-end", { left: 350, top: 90 }],
  ])("%s", (placement, expected) => {
    expect(placeMenu(trigger, menu, windowSize, placement)).toEqual(expected);
  });

  it.each<
    [string, { left: number; top: number; width: number; height: number }, MenuPlacement, number]
  >([
    [
      "near the right edge moves left to 12 px inside",
      { left: 900, top: 10, width: 40, height: 40 },
      "below-start",
      1000 - 12 - 220,
    ],
    [
      "near the left edge moves right to 12 px inside",
      { left: 4, top: 10, width: 40, height: 40 },
      "below-end",
      12,
    ],
    [
      "right of a trigger at the edge moves back in",
      { left: 940, top: 300, width: 40, height: 40 },
      "right-end",
      768,
    ],
    [
      "that fits stays where it is",
      { left: 768, top: 10, width: 40, height: 40 },
      "below-start",
      768,
    ],
  ])("a menu %s", (_, at, placement, left) => {
    expect(placeMenu(at, menu, windowSize, placement).left).toBe(left);
  });

  it("keeps the margin at the top and bottom when the window is too short", () => {
    const low = { left: 300, top: 640, width: 40, height: 40 };
    expect(placeMenu(low, menu, windowSize, "below-start").top).toBe(700 - 12 - 150);
    const high = { left: 300, top: 20, width: 40, height: 40 };
    expect(placeMenu(high, menu, windowSize, "above-start").top).toBe(12);
  });

  it("is 12 px from the left when the menu is wider than the window", () => {
    expect(
      placeMenu(trigger, { width: 320, height: 100 }, { width: 300, height: 700 }, "below-end")
        .left,
    ).toBe(12);
  });
});

function renderMenu(extra: MenuEntry[] = []) {
  const chosen: string[] = [];
  const action = (label: string, more: Partial<MenuEntry> = {}): MenuEntry =>
    ({
      kind: "action",
      label,
      onSelect: () =>
        chosen.push(`${label} (focus on ${document.activeElement?.getAttribute("aria-label")})`),
      ...more,
    }) as MenuEntry;
  render(
    <>
      <p>Outside</p>
      <Menu
        label="Room actions"
        placement="below-end"
        entries={[
          action("Rename room…"),
          action("Move up", { disabled: true }),
          { kind: "separator" },
          action("Delete room…", { danger: true }),
          ...extra,
        ]}
        trigger={(props) => <IconButton icon="more" label="Actions for general" {...props} />}
      />
    </>,
  );
  const trigger = screen.getByRole("button", { name: "Actions for general" });
  const item = (name: string) => screen.getByRole("menuitem", { name });
  return { trigger, item, chosen };
}

describe("Menu", () => {
  it("announces its popup; Arrow Down opens it at the first entry, Arrow Up at the last", () => {
    const { trigger, item } = renderMenu();
    expect(trigger.getAttribute("aria-haspopup")).toBe("menu");
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
    fireEvent.keyDown(trigger, { key: "ArrowDown" });
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("menu", { name: "Room actions" })).toBeTruthy();
    expect(document.activeElement).toBe(item("Rename room…"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
    fireEvent.keyDown(trigger, { key: "ArrowUp" });
    expect(document.activeElement).toBe(item("Delete room…"));
  });

  it("moves with wrap-around and jumps with Home and End, disabled entries included", () => {
    const { trigger, item } = renderMenu();
    fireEvent.click(trigger);
    const steps: [string, string][] = [
      ["ArrowDown", "Move up"],
      ["ArrowDown", "Delete room…"],
      ["ArrowDown", "Rename room…"],
      ["ArrowUp", "Delete room…"],
      ["Home", "Rename room…"],
      ["End", "Delete room…"],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(item(expected));
    }
  });

  it("closes on Tab with the focus back on the trigger", () => {
    const { trigger } = renderMenu();
    fireEvent.click(trigger);
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("closes, returns the focus and then runs a chosen entry; a disabled one does nothing", () => {
    const { trigger, item, chosen } = renderMenu();
    fireEvent.click(trigger);
    fireEvent.click(item("Move up"));
    expect(chosen).toEqual([]);
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.click(item("Rename room…"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(chosen).toEqual(["Rename room… (focus on Actions for general)"]);
  });

  it("closes on a press outside without taking the focus", () => {
    const { trigger } = renderMenu();
    fireEvent.click(trigger);
    const outside = screen.getByText("Outside");
    fireEvent.pointerDown(outside);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).not.toBe(trigger);
  });

  it("closes when the focus moves elsewhere in the page", () => {
    const { trigger } = renderMenu();
    fireEvent.click(trigger);
    const elsewhere = document.createElement("button");
    document.body.append(elsewhere);
    act(() => elsewhere.focus());
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(elsewhere);
    elsewhere.remove();
  });

  it("checks checkbox and radio entries and groups actions under a heading", () => {
    const theme = vi.fn();
    render(
      <Menu
        label="Settings"
        entries={[
          {
            kind: "radio-group",
            heading: "Theme",
            options: [
              { label: "Dark", checked: true, onSelect: () => theme("dark") },
              { label: "Light", checked: false, onSelect: () => theme("light") },
            ],
          },
          { kind: "checkbox", label: "Start with Windows", checked: true, onSelect: () => {} },
          false,
          {
            kind: "group",
            heading: "Signed in as",
            detail: "alice",
            actions: [{ label: "Sign out", icon: "leave", danger: true, onSelect: () => {} }],
          },
        ]}
        trigger={(props) => <IconButton icon="settings" label="Settings" {...props} />}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByRole("menuitemradio", { name: "Dark" }).getAttribute("aria-checked")).toBe(
      "true",
    );
    expect(screen.getByRole("menuitemradio", { name: "Light" }).getAttribute("aria-checked")).toBe(
      "false",
    );
    expect(
      screen
        .getByRole("menuitemcheckbox", { name: "Start with Windows" })
        .getAttribute("aria-checked"),
    ).toBe("true");
    expect(screen.getByRole("group", { name: "Signed in as alice" })).toBeTruthy();
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Light" }));
    expect(theme).toHaveBeenCalledWith("light");
  });
});
