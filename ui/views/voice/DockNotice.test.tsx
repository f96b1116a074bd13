// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NoticeKind } from "../../voice/session/voiceSession";
import { DockNotice } from "./DockNotice";
import { NOTICE_FADE_MS } from "./rules";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function show(kind: NoticeKind) {
  const dismissed = vi.fn();
  const view = render(
    <>
      <DockNotice text="The call with alice ended." kind={kind} onDismiss={dismissed} />
      <button>Elsewhere</button>
    </>,
  );
  const notice = view.container.querySelector<HTMLElement>(".voice-dock-notice")!;
  const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
  return { dismissed, notice, wait };
}

describe("the dock's notice", () => {
  it.each([
    { kind: "ending", role: "status", tone: "neutral", fades: true },
    { kind: "missed", role: "status", tone: "neutral", fades: false },
    { kind: "failure", role: "alert", tone: "danger", fades: false },
  ] as const)("$kind: role $role, tone $tone, fades $fades", ({ kind, role, tone, fades }) => {
    const { dismissed, notice, wait } = show(kind);
    expect(screen.getByRole(role).textContent).toBe("The call with alice ended.");
    expect(notice.dataset.tone).toBe(tone);
    wait(NOTICE_FADE_MS - 1);
    expect(dismissed).not.toHaveBeenCalled();
    wait(1);
    expect(dismissed).toHaveBeenCalledTimes(fades ? 1 : 0);
    wait(NOTICE_FADE_MS * 10);
    expect(dismissed).toHaveBeenCalledTimes(fades ? 1 : 0);
  });

  it.each([
    {
      hold: "the pointer",
      take: (notice: HTMLElement) => fireEvent.mouseEnter(notice),
      give: (notice: HTMLElement) => fireEvent.mouseLeave(notice),
    },
    {
      hold: "the focus",
      take: () => screen.getByRole("button", { name: "Dismiss" }).focus(),
      give: () => screen.getByRole("button", { name: "Elsewhere" }).focus(),
    },
  ])("waits while $hold is on it, then a whole while again", ({ take, give }) => {
    const { dismissed, notice, wait } = show("ending");
    wait(NOTICE_FADE_MS - 100);
    act(() => take(notice));
    wait(NOTICE_FADE_MS * 3);
    expect(dismissed).not.toHaveBeenCalled();
    act(() => give(notice));
    wait(NOTICE_FADE_MS - 1);
    expect(dismissed).not.toHaveBeenCalled();
    wait(1);
    expect(dismissed).toHaveBeenCalledTimes(1);
  });

  it("goes at once on Dismiss", () => {
    const { dismissed } = show("failure");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(dismissed).toHaveBeenCalledTimes(1);
  });
});
