import { describe, expect, it } from "vitest";
import { fakeRequest, flush } from "../test/fakeRequest";
import { watchEmail } from "./email";
import { publishEvent, publishResync } from "./realtime/eventBus";

const confirmed = { address: "a@b.example", pendingAddress: null };
const pending = { address: "a@b.example", pendingAddress: "new@b.example" };

function watching() {
  const api = fakeRequest();
  api.hold();
  const watch = watchEmail({ request: api.request });
  return { api, watch };
}

describe("e-mail state", () => {
  it("loads, then follows email.updated, the dialog's records and every resync", async () => {
    const { api, watch } = watching();
    expect(watch.state()).toEqual({ status: "loading" });
    api.release(0, confirmed);
    await flush();
    expect(watch.state()).toEqual({ status: "ready", record: confirmed });
    watch.set(pending);
    expect(watch.state()).toEqual({ status: "ready", record: pending });
    publishEvent("email.updated", confirmed);
    expect(watch.state()).toEqual({ status: "ready", record: confirmed });
    publishResync();
    expect(api.held.map((request) => request.line)).toEqual(["GET /api/account/email"]);
    watch.stop();
  });

  it("becomes ready with the event's record while loading, and drops the older answer", async () => {
    const { api, watch } = watching();
    publishEvent("email.updated", pending);
    api.release(0, confirmed);
    await flush();
    expect(watch.state()).toEqual({ status: "ready", record: pending });
    watch.stop();
  });

  it.each([
    { what: "no answer", answer: new TypeError("Failed to fetch") },
    { what: "an answer without a record", answer: { address: 3 } },
  ])(
    "fails a first load on $what, and keeps the record when a reload fails",
    async ({ answer }) => {
      const { api, watch } = watching();
      api.release(0, answer);
      await flush();
      expect(watch.state()).toEqual({ status: "failed" });
      publishResync();
      api.release(0, confirmed);
      await flush();
      publishResync();
      api.release(0, answer);
      await flush();
      expect(watch.state()).toEqual({ status: "ready", record: confirmed });
      watch.stop();
    },
  );

  it("ignores late answers, events and resyncs once the dialog closed", async () => {
    const { api, watch } = watching();
    watch.stop();
    api.release(0, confirmed);
    publishEvent("email.updated", pending);
    publishResync();
    await flush();
    expect(watch.state()).toEqual({ status: "loading" });
    expect(api.held).toEqual([]);
  });
});
