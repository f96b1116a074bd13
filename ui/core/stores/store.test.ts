import { describe, expect, it } from "vitest";
import { createStore } from "./store";

describe("store", () => {
  it("hands out the same object until a different one is set, and notifies only then", () => {
    const first = { state: "connecting" };
    const store = createStore(first);
    const calls: unknown[][] = [];
    store.subscribe((...args: unknown[]) => calls.push(args));

    store.set(first);
    expect(store.get()).toBe(first);
    expect(calls).toEqual([]);

    // An equal value is still a new value: readers must see it.
    const equal = { state: "connecting" };
    store.set(equal);
    expect(store.get()).toBe(equal);
    expect(store.get()).toBe(store.get());
    expect(calls).toEqual([[]]);
  });

  it("keeps each subscription apart, and never calls one that is gone", () => {
    const store = createStore(0);
    const log: string[] = [];
    const listener = () => log.push(`same ${store.get()}`);
    const unsubscribeFirst = store.subscribe(listener);
    store.subscribe(listener);
    let unsubscribeLast = () => {};
    store.subscribe(() => {
      log.push(`leaving ${store.get()}`);
      unsubscribeLast();
    });
    unsubscribeLast = store.subscribe(() => log.push(`last ${store.get()}`));
    store.subscribe(() => {
      if (store.get() === 1) store.subscribe(() => log.push(`late ${store.get()}`));
    });

    store.set(1);
    unsubscribeFirst();
    unsubscribeFirst();
    store.set(2);
    expect(log).toEqual(["same 1", "same 1", "leaving 1", "same 2", "leaving 2", "late 2"]);
  });
});
