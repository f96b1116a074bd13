// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Avatar, avatarColor, avatarColors, initials } from "./Avatar";

afterEach(cleanup);

describe("avatarColor", () => {
  // Expected indices worked out by hand with the 32-bit reduction at every step.
  it.each([
    ["", 0],
    ["u1", 1],
    ["ab", 4],
    ["u6", 6],
    // Long ids overflow 32 bits; without the reduction these would give 2, 1 and 0.
    ["01HZX3K9QWABCD", 0],
    ["c7f1e2d4-9a3b-4e8f-b1c2-5d6e7f8a9b0c", 5],
    ["channel-42", 3],
    // One code point (128512), not two UTF-16 units (which would give index 2).
    ["😀", 6],
  ])("%j takes colour %i", (id, index) => {
    expect(avatarColor(id)).toBe(avatarColors[index]);
  });
});

describe("initials", () => {
  it.each([
    ["", "?"],
    ["   ", "?"],
    ["alice", "AL"],
    ["a", "A"],
    ["Alice Smith", "AS"],
    ["  bob   marley  jr ", "BM"],
    ["ünal öz", "ÜÖ"],
    ["😀", "😀"],
    ["👩‍👩‍👧 family", "👩‍👩‍👧F"],
    ["🇩🇪x", "🇩🇪X"],
  ])("%j gives %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("Avatar", () => {
  it("shows initials on the id's colour, sized to 38 % of the avatar", () => {
    const { container } = render(<Avatar id="u1" name="Alice Smith" size={40} />);
    const face = container.querySelector<HTMLElement>(".kit-avatar__face")!;
    expect(face.textContent).toBe("AS");
    expect(face.style.background).toBe("rgb(91, 76, 122)");
    expect(face.style.fontSize).toBe("15px");
    expect(container.firstElementChild!.getAttribute("aria-hidden")).toBe("true");
  });

  it("loads the picture lazily, undraggable, and falls back to initials when it fails", () => {
    const { container, rerender } = render(<Avatar id="u1" name="bo" src="/a/1.png" />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(img.getAttribute("decoding")).toBe("async");
    expect(img.getAttribute("draggable")).toBe("false");
    fireEvent.error(img);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("BO");
    // A new picture gets its own chance.
    rerender(<Avatar id="u1" name="bo" src="/a/2.png" />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("/a/2.png");
  });
});
