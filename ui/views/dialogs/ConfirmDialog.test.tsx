// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ApiError } from "../../core/api";
import { standInForModalDialogs } from "../../test/dialogElement";
import { ConfirmDialog } from "./ConfirmDialog";

standInForModalDialogs();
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
