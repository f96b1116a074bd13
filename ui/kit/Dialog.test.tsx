// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { ConfirmDialog, Dialog } from "./Dialog";

// jsdom has the element but not its modal methods; this stand-in only toggles `open`.
const { showModal, close } = HTMLDialogElement.prototype;
beforeAll(() => {
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement) {
    if (!this.hasAttribute("open")) return;
    this.removeAttribute("open");
    this.dispatchEvent(new Event("close"));
  };
});
afterAll(() => {
  Object.assign(HTMLDialogElement.prototype, { showModal, close });
});
afterEach(cleanup);

function Owner({ onClose }: { onClose: () => void }) {
  return (
    <Dialog open onClose={onClose} title="Profile" description="How others see you.">
      <input aria-label="Name" />
      <input aria-label="Nickname" data-autofocus="" />
    </Dialog>
  );
}

describe("Dialog", () => {
  it("focuses the element marked for autofocus, not the close button", () => {
    render(<Owner onClose={() => {}} />);
    expect(document.activeElement).toBe(screen.getByLabelText("Nickname"));
    expect(screen.getByRole("dialog", { name: "Profile" })).toHaveProperty("open", true);
  });

  it("asks the owner to close on Escape, the close button and the scrim, and stays open", () => {
    const onClose = vi.fn();
    render(<Owner onClose={onClose} />);
    const dialog = screen.getByRole("dialog");
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.pointerDown(dialog);
    fireEvent.click(dialog);
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(dialog.hasAttribute("open")).toBe(true);
  });

  // The listeners are installed once per opening; an owner passing a new function on a later
  // render must still be the one asked.
  it.each([
    {
      way: "the engine's cancel",
      ask: (dialog: HTMLElement) => fireEvent(dialog, new Event("cancel", { cancelable: true })),
    },
    {
      way: "Escape",
      ask: () => fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Escape" }),
    },
    {
      way: "the scrim",
      ask: (dialog: HTMLElement) => {
        fireEvent.pointerDown(dialog);
        fireEvent.click(dialog);
      },
    },
  ])("asks the latest onClose on $way", ({ ask }) => {
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender } = render(<Owner onClose={first} />);
    rerender(<Owner onClose={latest} />);
    ask(screen.getByRole("dialog"));
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it("does not close for a press that started inside the panel", () => {
    const onClose = vi.fn();
    render(<Owner onClose={onClose} />);
    fireEvent.pointerDown(screen.getByLabelText("Name"));
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("has no content while closed and gives the focus back when it closes", () => {
    function Toggle() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <Button onClick={() => setOpen(true)}>Open</Button>
          <Dialog open={open} onClose={() => setOpen(false)} title="Profile">
            <input aria-label="Nickname" data-autofocus="" />
          </Dialog>
        </>
      );
    }
    render(<Toggle />);
    expect(screen.queryByLabelText("Nickname")).toBeNull();
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText("Nickname"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe("ConfirmDialog", () => {
  function deferred() {
    let resolve!: () => void;
    let reject!: (failure: unknown) => void;
    const promise = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  function renderConfirm(
    onConfirm: () => Promise<unknown>,
    failureText: (failure: unknown) => string = String,
  ) {
    const onClose = vi.fn();
    render(
      <ConfirmDialog
        open
        onClose={onClose}
        title="Delete room"
        description="Delete “general” for everyone?"
        confirmLabel="Delete room"
        busyLabel="Deleting…"
        onConfirm={onConfirm}
        failureText={failureText}
      />,
    );
    return onClose;
  }

  it("shows the busy label while the operation runs and closes when it succeeds", async () => {
    const run = deferred();
    const onClose = renderConfirm(() => run.promise);
    fireEvent.click(screen.getByRole("button", { name: "Delete room" }));
    const busy = screen.getByRole("button", { name: "Deleting…" });
    expect(busy).toHaveProperty("disabled", true);
    fireEvent.click(busy);
    await act(async () => run.resolve());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("shows the failure text and lets the user try again", async () => {
    const run = deferred();
    const onConfirm = vi.fn(() => run.promise);
    const onClose = renderConfirm(onConfirm, (failure) => `Failed: ${String(failure)}`);
    fireEvent.click(screen.getByRole("button", { name: "Delete room" }));
    await act(async () => run.reject("forbidden"));
    expect(screen.getByRole("alert").textContent).toBe("Failed: forbidden");
    expect(screen.getByRole("button", { name: "Delete room" })).toHaveProperty("disabled", false);
    expect(onClose).not.toHaveBeenCalled();
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
  // Closing while the operation runs leaves its answer nowhere to go; the next opening is fresh.
  it.each([
    { outcome: "success", settle: (run: ReturnType<typeof deferred>) => run.resolve() },
    { outcome: "failure", settle: (run: ReturnType<typeof deferred>) => run.reject("late") },
  ])("drops a $outcome that comes after the dialog closed", async ({ settle }) => {
    const run = deferred();
    const onClose = vi.fn();
    function Toggle() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <Button onClick={() => setOpen(true)}>Open</Button>
          <ConfirmDialog
            open={open}
            onClose={() => {
              onClose();
              setOpen(false);
            }}
            title="Delete room"
            description="Delete “general” for everyone?"
            confirmLabel="Delete room"
            busyLabel="Deleting…"
            onConfirm={() => run.promise}
            failureText={(failure) => `Failed: ${String(failure)}`}
          />
        </>
      );
    }
    render(<Toggle />);
    fireEvent.click(screen.getByRole("button", { name: "Delete room" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await act(async () => settle(run));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Delete room" })).toHaveProperty("disabled", false);
    expect(screen.getByRole("alert").textContent).toBe("");
  });
});
