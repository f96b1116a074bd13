// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "../../kit";
import { fakeBridge, installHost } from "../../test/fakeHost";
import { standInForModalDialogs } from "../../test/dialogElement";
import { PushToTalkKeyDialog } from "./PushToTalkKeyDialog";
import { PushToTalkKeyField } from "./PushToTalkKeyField";

standInForModalDialogs();
afterEach(() => {
  cleanup();
  installHost(undefined);
});

const captureName = "Press the new push-to-talk key or mouse button. The current key is V.";

function renderDialog() {
  const onPick = vi.fn();
  const onClose = vi.fn();
  render(
    <PushToTalkKeyDialog open binding="KeyV" reach="global" onPick={onPick} onClose={onClose} />,
  );
  return { onPick, onClose, area: screen.getByRole("button", { name: captureName }) };
}

describe("the push-to-talk key dialog", () => {
  it("shows the current key in a focused capture area and picks the next key pressed", () => {
    const { onPick, onClose, area } = renderDialog();
    expect(screen.getByRole("dialog", { name: "Push-to-talk key" })).toBeTruthy();
    expect(document.activeElement).toBe(area);
    expect(area.textContent).toContain("V");
    expect(screen.getByText("The left and right mouse buttons can't be used.")).toBeTruthy();
    const press = new KeyboardEvent("keydown", {
      key: "b",
      code: "KeyB",
      bubbles: true,
      cancelable: true,
    });
    area.dispatchEvent(press);
    expect(onPick).toHaveBeenCalledWith("KeyB");
    expect(press.defaultPrevented).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("cancels on Escape, once, without picking", () => {
    const { onPick, onClose, area } = renderDialog();
    fireEvent.keyDown(area, { key: "Escape", code: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onPick).not.toHaveBeenCalled();
  });

  it("lets Tab move the focus on and binds nothing", () => {
    const { onPick, onClose, area } = renderDialog();
    const tab = new KeyboardEvent("keydown", {
      key: "Tab",
      code: "Tab",
      bubbles: true,
      cancelable: true,
    });
    area.dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(false);
    expect(onPick).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    { button: 1, picked: "MouseMiddle" },
    { button: 3, picked: "MouseBack" },
    { button: 4, picked: "MouseForward" },
  ])("binds mouse button $button released anywhere as $picked", ({ button, picked }) => {
    const { onPick } = renderDialog();
    const release = new MouseEvent("mouseup", { button, bubbles: true, cancelable: true });
    document.body.dispatchEvent(release);
    expect(onPick).toHaveBeenCalledWith(picked);
    expect(release.defaultPrevented).toBe(true);
  });

  it("keeps left and right clicks working: a left click on Cancel cancels", () => {
    const { onPick, onClose } = renderDialog();
    const cancel = screen.getByRole("button", { name: "Cancel" });
    for (const button of [0, 2]) {
      fireEvent.mouseDown(cancel, { button });
      fireEvent.mouseUp(cancel, { button });
    }
    fireEvent.click(cancel);
    expect(onPick).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      platform: "windows",
      description:
        "Hold it to talk. It works while a game has focus, and the game still gets the key. Not in games run as administrator: use voice activation for those.",
    },
    {
      platform: "linux",
      description:
        "Hold it to talk. It works while a game has focus, and the game still gets the key.",
    },
  ] as const)(
    "describes the global reach in the words of $platform",
    ({ platform, description }) => {
      installHost({ ...fakeBridge().bridge, platform });
      renderDialog();
      expect(screen.getByRole("dialog").getAttribute("aria-describedby")).toBeTruthy();
      expect(screen.getByText(description)).toBeTruthy();
    },
  );

  it("stops listening to the window's mouse buttons once closed", () => {
    const onPick = vi.fn();
    const { rerender } = render(
      <PushToTalkKeyDialog open binding="KeyV" reach="global" onPick={onPick} onClose={() => {}} />,
    );
    rerender(
      <PushToTalkKeyDialog
        open={false}
        binding="KeyV"
        reach="global"
        onPick={onPick}
        onClose={() => {}}
      />,
    );
    fireEvent.mouseUp(document.body, { button: 1 });
    expect(onPick).not.toHaveBeenCalled();
  });
});

function FieldOwner({ onCapturing }: { onCapturing: (capturing: boolean) => void }) {
  const [binding, setBinding] = useState("KeyV");
  const [shown, setShown] = useState(true);
  return (
    <>
      {shown && (
        <PushToTalkKeyField
          binding={binding}
          reach="window"
          onChange={setBinding}
          onCapturing={onCapturing}
        />
      )}
      <button onClick={() => setShown(false)}>Remove</button>
    </>
  );
}

describe("the push-to-talk key field", () => {
  it("captures a new key, tells its owner while capturing, and gives the focus back", () => {
    const onCapturing = vi.fn();
    render(<FieldOwner onCapturing={onCapturing} />);
    const group = screen.getByRole("group", { name: "Push-to-talk key" });
    expect(group.textContent).toContain(
      "Works while Quib's window has focus. While you type in Quib, it types instead.",
    );
    expect(onCapturing).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Change push-to-talk key V" }));
    expect(onCapturing).toHaveBeenLastCalledWith(true);
    const area = screen.getByRole("button", { name: captureName });
    expect(document.activeElement).toBe(area);

    fireEvent.keyDown(area, { key: "F13", code: "F13" });
    expect(onCapturing).toHaveBeenLastCalledWith(false);
    const change = screen.getByRole("button", { name: "Change push-to-talk key F13" });
    expect(document.activeElement).toBe(change);

    fireEvent.click(change);
    fireEvent.keyDown(screen.getByRole("button", { name: /current key is F13/ }), {
      key: "Escape",
    });
    expect(screen.getByRole("button", { name: "Change push-to-talk key F13" })).toBe(
      document.activeElement,
    );
    expect(onCapturing.mock.calls).toEqual([[true], [false], [true], [false]]);
  });

  it("cancels capturing on Escape without closing the dialog around it", () => {
    const onClose = vi.fn();
    render(
      <Dialog open onClose={onClose} title="Voice settings">
        <FieldOwner onCapturing={() => {}} />
      </Dialog>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Change push-to-talk key V" }));
    fireEvent.keyDown(screen.getByRole("button", { name: captureName }), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Change push-to-talk key V" })).toBeTruthy();
  });

  it.each([
    { capturing: true, calls: [[true], [false]] },
    { capturing: false, calls: [[false]] },
  ])("tells its owner false when it goes away, capturing $capturing", ({ capturing, calls }) => {
    const onCapturing = vi.fn();
    render(<FieldOwner onCapturing={onCapturing} />);
    if (capturing) fireEvent.click(screen.getByRole("button", { name: /Change/ }));
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(onCapturing.mock.calls).toEqual(calls);
  });
});
