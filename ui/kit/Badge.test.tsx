// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { CountBadge } from "./Badge";

afterEach(cleanup);

describe("CountBadge", () => {
  it.each([
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [150, "99+"],
  ])("%i shows %j, then its label for screen readers", (count, shown) => {
    const { container } = render(<CountBadge count={count} label="friend requests" />);
    expect(container.textContent).toBe(`${shown} friend requests`);
    expect(container.querySelector(".visually-hidden")?.textContent).toBe(" friend requests");
  });

  it("draws nothing at 0", () => {
    const { container } = render(<CountBadge count={0} label="friend requests" />);
    expect(container.innerHTML).toBe("");
  });
});
