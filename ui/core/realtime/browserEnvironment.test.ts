import { describe, expect, it, vi } from "vitest";
import { browserEnvironment } from "./browserEnvironment";

describe("default environment", () => {
  it.each([
    {
      origin: "https://svc.example",
      ticket: "a b+c/=",
      url: "wss://svc.example/api/realtime?ticket=a+b%2Bc%2F%3D",
    },
    {
      origin: "http://127.0.0.1:8787",
      ticket: "t",
      url: "ws://127.0.0.1:8787/api/realtime?ticket=t",
    },
  ])("derives $url from $origin", ({ origin, ticket, url }) => {
    vi.stubGlobal("location", { origin });
    expect(browserEnvironment.socketUrl(ticket)).toBe(url);
    vi.unstubAllGlobals();
  });
});
