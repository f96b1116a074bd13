// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useDeviceLists } from "./hooks";

const media = Object.assign(new EventTarget(), { enumerateDevices: vi.fn() });
const info = (kind: MediaDeviceKind, deviceId: string) =>
  ({ kind, deviceId, label: deviceId, groupId: "" }) as MediaDeviceInfo;

beforeEach(() => {
  vi.stubGlobal("navigator", { mediaDevices: media });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function Microphones({ needed }: { needed: boolean }) {
  const { microphones } = useDeviceLists(needed);
  return <p>{microphones.map((device) => device.id).join(",") || "none"}</p>;
}

it("lists the devices while a view needs them and follows their changes", async () => {
  media.enumerateDevices.mockResolvedValue([info("audioinput", "mic-1")]);
  const { rerender } = render(<Microphones needed={false} />);
  expect(media.enumerateDevices).not.toHaveBeenCalled();

  rerender(<Microphones needed />);
  expect(await screen.findByText("mic-1")).toBeTruthy();
  media.enumerateDevices.mockResolvedValue([
    info("audioinput", "mic-1"),
    info("audioinput", "mic-2"),
  ]);
  await act(async () => media.dispatchEvent(new Event("devicechange")));
  expect(screen.getByText("mic-1,mic-2")).toBeTruthy();

  rerender(<Microphones needed={false} />);
  expect(screen.getByText("none")).toBeTruthy();
  await act(async () => media.dispatchEvent(new Event("devicechange")));
  expect(media.enumerateDevices).toHaveBeenCalledTimes(2);
});
