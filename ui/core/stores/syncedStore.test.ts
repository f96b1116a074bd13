import { describe, expect, it, vi } from "vitest";
import { createKeyedSyncedStore } from "./keyedSyncedStore";
import { createSyncedStore, type Change } from "./syncedStore";

// Fetches answered by hand, in any order.
function manualFetcher<T>() {
  const calls: Array<{ resolve: (value: T) => void; reject: (error: unknown) => void }> = [];
  const fetcher = () => new Promise<T>((resolve, reject) => calls.push({ resolve, reject }));
  return { fetcher, calls };
}

const add =
  (id: string): Change<string[]> =>
  (ids) =>
    ids.includes(id) ? ids : [...ids, id];
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("synced store", () => {
  it("keeps a change made during a fetch over the older answer", async () => {
    const { fetcher, calls } = manualFetcher<string[]>();
    const onChange = vi.fn();
    const store = createSyncedStore<string[]>([], fetcher);
    store.subscribe(onChange);
    const fetched = store.fetch();
    store.apply(add("b"));
    expect(store.get()).toEqual({ status: "loading", value: ["b"] });
    calls[0]!.resolve(["a"]);
    await fetched;
    expect(store.get()).toEqual({ status: "ready", value: ["a", "b"] });
    expect(onChange).toHaveBeenCalledTimes(2);
  });

  it("keeps the same value object and stays silent for a change that changes nothing", async () => {
    const onChange = vi.fn();
    const store = createSyncedStore<string[]>(["a"], async () => ["a"]);
    store.subscribe(onChange);
    const before = store.get();
    store.apply(add("a"));
    expect(store.get()).toBe(before);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("drops the answer of an older fetch that comes last", async () => {
    const { fetcher, calls } = manualFetcher<string[]>();
    const store = createSyncedStore<string[]>([], fetcher);
    const older = store.fetch();
    const newer = store.fetch();
    calls[1]!.resolve(["new"]);
    await newer;
    calls[0]!.resolve(["old"]);
    await older;
    expect(store.get()).toEqual({ status: "ready", value: ["new"] });
  });

  it.each([
    { first: "fails", second: "fails", status: "failed", value: [] },
    { first: "answers", second: "fails", status: "ready", value: ["a"] },
    { first: "fails", second: "answers", status: "ready", value: ["a"] },
  ])("a fetch that $first then one that $second ends $status", async (row) => {
    const { fetcher, calls } = manualFetcher<string[]>();
    const onChange = vi.fn();
    const store = createSyncedStore<string[]>([], fetcher);
    store.subscribe(onChange);
    for (const outcome of [row.first, row.second]) {
      const fetched = store.fetch();
      if (outcome === "fails") calls.at(-1)!.reject(new TypeError("offline"));
      else calls.at(-1)!.resolve(["a"]);
      await fetched;
    }
    expect(store.get()).toEqual({ status: row.status, value: row.value });
    // The failed reload of a shown value is silent.
    expect(onChange).toHaveBeenCalledTimes(row.second === "answers" ? 2 : 1);
  });

  it("never takes the answer of a fetch in flight when stopped", async () => {
    const { fetcher, calls } = manualFetcher<string[]>();
    const onChange = vi.fn();
    const store = createSyncedStore<string[]>([], fetcher);
    store.subscribe(onChange);
    const fetched = store.fetch();
    store.stop();
    store.apply(add("x"));
    calls[0]!.resolve(["late"]);
    await fetched;
    expect(store.get()).toEqual({ status: "loading", value: ["x"] });
  });
});

describe("keyed synced store", () => {
  function keyed() {
    const fetched: string[] = [];
    const store = createKeyedSyncedStore<string, string[]>([], async (key) => {
      fetched.push(key);
      return [key];
    });
    const notified = vi.fn();
    store.subscribe(notified);
    return { store, fetched, notified };
  }

  it("loads a key when first followed and reads loading for others", async () => {
    const { store, fetched, notified } = keyed();
    expect(store.state(null)).toBe(store.state("x"));
    expect(store.state("x")).toEqual({ status: "loading", value: [] });
    store.follow("a");
    store.follow("a");
    expect(fetched).toEqual(["a"]);
    await flush();
    expect(store.state("a")).toEqual({ status: "ready", value: ["a"] });
    expect(notified).toHaveBeenCalledTimes(2);
  });

  it("counts releases once each and keeps a key watched while followed", async () => {
    const { store, fetched } = keyed();
    const first = store.follow("a");
    store.follow("a");
    first();
    first();
    await flush();
    store.refetch();
    expect(fetched).toEqual(["a", "a"]);
  });

  it("on refetch removes an unwatched key, which a later follow loads from scratch", async () => {
    const { store, fetched, notified } = keyed();
    store.follow("a")();
    await flush();
    notified.mockClear();
    store.refetch();
    expect(notified).not.toHaveBeenCalled();
    expect(store.state("a")).toEqual({ status: "loading", value: [] });
    store.follow("a");
    expect(fetched).toEqual(["a", "a"]);
  });

  it("applies to one entry or all of them, and drops and clears", async () => {
    const { store, notified } = keyed();
    store.follow("a");
    store.follow("b");
    await flush();
    store.apply("a", add("x"));
    store.apply("missing", add("x"));
    expect(store.state("a").value).toEqual(["a", "x"]);
    store.applyAll(add("y"));
    expect([store.state("a").value, store.state("b").value]).toEqual([
      ["a", "x", "y"],
      ["b", "y"],
    ]);
    notified.mockClear();
    store.drop("a");
    expect(store.state("a").status).toBe("loading");
    store.clear();
    expect(store.state("b").status).toBe("loading");
    expect(notified).toHaveBeenCalledTimes(2);
  });
});
