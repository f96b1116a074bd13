// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, type ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useDismiss } from "./useDismiss";

afterEach(cleanup);

// A layer that records how it was dismissed; a drawer-like outer layer holds a menu-like inner one.
function Layer({
  name,
  seen,
  wholePress,
  children,
}: {
  name: string;
  seen: string[];
  wholePress?: boolean;
  children?: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss({
    active: true,
    inside: [ref],
    onEscape: () => seen.push(`${name}: escape`),
    onPressOutside: () => seen.push(`${name}: press`),
    onFocusOutside: () => seen.push(`${name}: focus`),
    wholePress,
  });
  return (
    <div ref={ref}>
      <button>{`In ${name}`}</button>
      {children}
    </div>
  );
}

function renderLayers(wholePress = false) {
  const seen: string[] = [];
  render(
    <>
      <button>Outside</button>
      <Layer name="drawer" seen={seen} wholePress={wholePress}>
        <Layer name="menu" seen={seen} wholePress={wholePress} />
      </Layer>
    </>,
  );
  return { seen, button: (name: string) => screen.getByRole("button", { name }) };
}

describe("useDismiss", () => {
  it.each([
    ["in the inner layer goes to that layer alone", "In menu", ["menu: escape"]],
    ["in the outer layer only goes to it", "In drawer", ["drawer: escape"]],
    ["outside every layer goes to none", "Outside", []],
  ])("Escape %s", (_, from, expected) => {
    const { seen, button } = renderLayers();
    fireEvent.keyDown(button(from), { key: "Escape" });
    expect(seen).toEqual(expected);
  });

  it("leaves an Escape alone that a control inside already used", () => {
    const { seen, button } = renderLayers();
    const used = (event: KeyboardEvent) => event.preventDefault();
    button("In menu").addEventListener("keydown", used);
    fireEvent.keyDown(button("In menu"), { key: "Escape" });
    expect(seen).toEqual([]);
  });

  it("reports a press and the focus outside each layer they are outside of", () => {
    const { seen, button } = renderLayers();
    fireEvent.pointerDown(button("In drawer"));
    expect(seen).toEqual(["menu: press"]);
    seen.length = 0;
    button("Outside").focus();
    expect(seen.sort()).toEqual(["drawer: focus", "menu: focus"]);
  });

  it.each([
    ["starts and ends outside", "Outside", "Outside", ["drawer: press", "menu: press"]],
    ["starts inside and ends outside", "In menu", "Outside", []],
    ["starts outside and ends inside", "Outside", "In menu", []],
  ])("with whole presses, counts a press that %s", (_, down, up, expected) => {
    const { seen, button } = renderLayers(true);
    fireEvent.pointerDown(button(down));
    expect(seen).toEqual([]);
    fireEvent.click(button(up));
    expect(seen.sort()).toEqual(expected);
  });
});
