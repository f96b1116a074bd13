import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFeatures } from "./features";

const apiRequest = vi.fn();

// The record is kept once per program run, so every test starts from a fresh instance.
async function freshFeatures() {
  const features = createFeatures(apiRequest);
  return {
    loadFeatures: features.load,
    emailEnabled: features.emailEnabled,
    subscribeFeatures: features.subscribe,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => apiRequest.mockReset());

describe("features store", () => {
  it("shares one request between concurrent callers and keeps the answer for the run", async () => {
    const { loadFeatures, emailEnabled, subscribeFeatures } = await freshFeatures();
    const answer = deferred<unknown>();
    apiRequest.mockReturnValueOnce(answer.promise);
    const listener = vi.fn();
    subscribeFeatures(listener);

    const first = loadFeatures();
    const second = loadFeatures();
    expect(apiRequest).toHaveBeenCalledTimes(1);
    expect(apiRequest).toHaveBeenCalledWith("GET", "/api/features");
    expect(emailEnabled()).toBe(false);

    answer.resolve({ email: true, other: 1 });
    await Promise.all([first, second]);
    expect(emailEnabled()).toBe(true);
    expect(listener).toHaveBeenCalledTimes(1);

    await loadFeatures();
    expect(apiRequest).toHaveBeenCalledTimes(1);
  });

  it("leaves mail off after a failure and asks again on the next call", async () => {
    const { loadFeatures, emailEnabled } = await freshFeatures();
    apiRequest.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await loadFeatures();
    expect(emailEnabled()).toBe(false);

    apiRequest.mockResolvedValueOnce({ email: true });
    await loadFeatures();
    expect(apiRequest).toHaveBeenCalledTimes(2);
    expect(emailEnabled()).toBe(true);
  });

  it.each([[{ email: false }], [{}], [{ email: "yes" }], [null]])(
    "counts mail as off for the answer %j",
    async (answer) => {
      const { loadFeatures, emailEnabled } = await freshFeatures();
      apiRequest.mockResolvedValueOnce(answer);
      await loadFeatures();
      expect(emailEnabled()).toBe(false);
    },
  );
});
