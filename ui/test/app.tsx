// The whole app's routes rendered at a location, and what a screen reader reads of an element.
import { render } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { routes } from "../views/routes";

type Entry = string | { pathname: string; state: unknown };

export function openApp(at: Entry = "/friends") {
  const router = createMemoryRouter(routes, { initialEntries: [at] });
  render(<RouterProvider router={router} />);
  return router;
}

// Initials and other hidden drawings left out.
export function spoken(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  for (const hidden of copy.querySelectorAll("[aria-hidden='true']")) hidden.remove();
  return copy.textContent ?? "";
}
