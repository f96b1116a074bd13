// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useKeyedState } from "./hooks";
import { createKeyedSyncedStore } from "./stores/keyedSyncedStore";

function Members({ store, channel }: { store: Store; channel: string | null }) {
  const state = useKeyedState(store, channel);
  return <p>{`${state.status}: ${state.value.join(", ")}`}</p>;
}

type Store = ReturnType<typeof createKeyedSyncedStore<string, string[]>>;

describe("useKeyedState", () => {
  it("follows the shown key while mounted and reads loading for none", async () => {
    const fetched: string[] = [];
    const store = createKeyedSyncedStore<string, string[]>([], async (channel) => {
      fetched.push(channel);
      return [`${channel}-member`];
    });
    const view = render(<Members store={store} channel={null} />);
    expect(screen.getByText("loading:")).toBeTruthy();
    expect(fetched).toEqual([]);

    view.rerender(<Members store={store} channel="c1" />);
    expect(await screen.findByText("ready: c1-member")).toBeTruthy();

    // Switching keys releases the first: a resync then forgets it instead of reloading it.
    view.rerender(<Members store={store} channel="c2" />);
    expect(await screen.findByText("ready: c2-member")).toBeTruthy();
    await act(async () => store.refetch());
    expect(fetched).toEqual(["c1", "c2", "c2"]);
    expect(store.state("c1").status).toBe("loading");

    view.unmount();
    store.refetch();
    expect(fetched).toEqual(["c1", "c2", "c2"]);
  });
});
