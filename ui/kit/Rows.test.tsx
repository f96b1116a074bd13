// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import { IconButton } from "./Button";
import { Menu } from "./Menu";
import { LinkRow, Row, RowList } from "./Rows";

afterEach(cleanup);

function renderRooms() {
  render(
    <MemoryRouter initialEntries={["/rooms/random"]}>
      <RowList aria-label="Rooms">
        <LinkRow to="/rooms/general" icon="textRoom" label="general" unread />
        <LinkRow to="/rooms/random" icon="textRoom" label="random" />
        {false}
        <>
          <Row
            label="carol"
            detail="Wants to be your friend"
            actions={<IconButton icon="more" label="More options for carol" size="compact" />}
          />
          <LinkRow
            to="/rooms/news"
            icon="textRoom"
            label="news"
            unread={120}
            unreadLabel="unread messages"
          />
        </>
      </RowList>
      <button>After the list</button>
    </MemoryRouter>,
  );
  return {
    general: screen.getByRole("link", { name: "general , unread" }),
    random: screen.getByRole("link", { name: "random" }),
    carol: screen.getByRole("button", { name: "More options for carol" }),
    news: screen.getByRole("link", { name: "news 99+ unread messages" }),
  };
}

describe("RowList", () => {
  it("moves the focus between rows with wrap-around, Home and End", () => {
    const rows = renderRooms();
    expect(screen.getAllByRole("listitem")).toHaveLength(4);
    rows.general.focus();
    const steps: [string, HTMLElement][] = [
      ["ArrowDown", rows.random],
      ["ArrowDown", rows.carol],
      ["ArrowDown", rows.news],
      ["ArrowDown", rows.general],
      ["ArrowUp", rows.news],
      ["Home", rows.general],
      ["End", rows.news],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(expected);
    }
  });

  it("leaves the keys alone while the focus is not in a row", () => {
    renderRooms();
    const after = screen.getByRole("button", { name: "After the list" });
    after.focus();
    const list = screen.getByRole("list", { name: "Rooms" });
    expect(fireEvent.keyDown(list, { key: "ArrowDown" })).toBe(true);
    expect(document.activeElement).toBe(after);
  });

  it("keeps a moved row's element, so its focus moves with it", () => {
    const rooms = (order: string[]) => (
      <MemoryRouter>
        <RowList aria-label="Rooms">
          {order.map((name) => (
            <Row
              key={name}
              label={name}
              actions={<IconButton icon="more" label={`Actions for ${name}`} size="tiny" />}
            />
          ))}
        </RowList>
      </MemoryRouter>
    );
    const { rerender } = render(rooms(["general", "random"]));
    screen.getByRole("button", { name: "Actions for random" }).focus();
    rerender(rooms(["random", "general"]));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Actions for random");
  });
});

describe("LinkRow", () => {
  it("keeps its actions shown while their menu is open", () => {
    const { container } = render(
      <MemoryRouter>
        <LinkRow
          to="/rooms/general"
          label="general"
          actions={
            <Menu
              label="Room actions"
              entries={[{ kind: "action", label: "Rename room…", onSelect: () => {} }]}
              trigger={(props) => <IconButton {...props} icon="more" label="Actions for general" />}
            />
          }
        />
      </MemoryRouter>,
    );
    const actions = container.querySelector(".kit-row__actions")!;
    expect(actions.hasAttribute("data-menu-open")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Actions for general" }));
    expect(actions.hasAttribute("data-menu-open")).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(actions.hasAttribute("data-menu-open")).toBe(false);
  });

  it("is current on its own page only", () => {
    const rows = renderRooms();
    expect(rows.random.getAttribute("aria-current")).toBe("page");
    expect(rows.general.getAttribute("aria-current")).toBeNull();
  });

  it.each([0, false, undefined])("shows nothing at the right for unread %s", (unread) => {
    const { container } = render(
      <MemoryRouter>
        <LinkRow to="/friends" icon="textRoom" label="All friends" unread={unread} />
      </MemoryRouter>,
    );
    expect(container.querySelector(".kit-row__trail")).toBeNull();
    expect(screen.getByRole("link").textContent).toBe("All friends");
  });
});
