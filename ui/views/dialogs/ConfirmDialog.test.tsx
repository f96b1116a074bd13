// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ApiError } from "../../core/api";
import { ConfirmDialog } from "./ConfirmDialog";

// jsdom has the element but not its modal methods; this stand-in only toggles `open`.
const { showModal, close } = HTMLDialogElement.prototype;
beforeAll(() => {
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement) {
    this.removeAttribute("open");
  };
});
afterAll(() => {
  Object.assign(HTMLDialogElement.prototype, { showModal, close });
});
afterEach(cleanup);

describe("ConfirmDialog", () => {
  it("tells a failure with the channel failure text by default", async () => {
    render(
      <ConfirmDialog
        open
        onClose={() => {}}
        title="Delete room"
        description="Delete “general” for everyone?"
        confirmLabel="Delete room"
        busyLabel="Deleting…"
        onConfirm={() => Promise.reject(new ApiError(403, "forbidden", "", null, null))}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Delete room" }));
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("Only channel admins can do that.");
  });
});
