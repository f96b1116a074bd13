// Time to apply one live message to a 200-message window and notify, and to apply a 50-message
// older page, in Chromium with the core as the UI builds it. Each sample is the mean of a batch
// (the page's clock is coarse); printed as median and p99 over the batches. Run by
// bench/conversation.sh.
import { launchChromium } from "../e2e/lib/chromium";
import { buildCorePage, openCorePage } from "../e2e/lib/corePage";
import { startService } from "../e2e/lib/service";

const service = await startService({ ui: await buildCorePage() });
const browser = await launchChromium();
try {
  const page = await openCorePage(await browser.newContext(), service.origin);
  const figures = await page.evaluate(async () => {
    const { createConversation } = window.quibCore.conversation;
    const author = { id: "u1", username: "ada", nickname: null, avatarUrl: null, deleted: false };
    const message = (seq: number) => ({
      id: `m${seq}`,
      seq,
      author,
      text: `message number ${seq} with a few words in it`,
      sentAt: "2026-01-01T00:00:00.000Z",
    });
    const range = (from: number, to: number) =>
      Array.from({ length: to - from + 1 }, (_, index) => message(from + index));
    const quantile = (values: number[], q: number) =>
      [...values].sort((a, b) => a - b)[
        Math.min(values.length - 1, Math.floor(values.length * q))
      ]!;

    // Live messages: a window kept at 200 by appending and trimming.
    let newest = 200;
    let notified = 0;
    const live = createConversation(
      { page: async () => range(1, 200).slice(-50), send: async () => message(0) },
      () => (notified += 1),
    );
    await live.load();
    for (let seq = 51; seq <= 200; seq += 1) live.receive(message(seq));
    const liveBatches: number[] = [];
    const batch = 200;
    for (let round = 0; round < 300; round += 1) {
      const arriving = range(newest + 1, newest + batch);
      const start = performance.now();
      for (const next of arriving) live.receive(next);
      liveBatches.push((performance.now() - start) / batch);
      newest += batch;
    }

    // Pages: an older page of 50 joined to a window of 150, from a source that answers at once.
    const pageBatches: number[] = [];
    for (let round = 0; round < 100; round += 1) {
      const conversations = await Promise.all(
        Array.from({ length: 20 }, async () => {
          const older = createConversation(
            {
              page: async (query) =>
                query.before === undefined
                  ? range(151, 200)
                  : range(query.before - 50, query.before - 1),
              send: async () => message(0),
            },
            () => {},
          );
          await older.load();
          await older.loadOlder();
          await older.loadOlder(); // 101..200: 100 messages
          return older;
        }),
      );
      const start = performance.now();
      for (const older of conversations) await older.loadOlder();
      pageBatches.push((performance.now() - start) / conversations.length);
    }
    return {
      window: live.state().messages.length,
      notified,
      liveMedian: quantile(liveBatches, 0.5),
      liveP99: quantile(liveBatches, 0.99),
      pageMedian: quantile(pageBatches, 0.5),
      pageP99: quantile(pageBatches, 0.99),
    };
  });
  const ms = (value: number) => `${value.toFixed(4)} ms`;
  console.log(
    `live message into a ${figures.window}-message window, with notify: median ${ms(figures.liveMedian)}, p99 ${ms(figures.liveP99)} (goal ≤ 0.2 ms)`,
  );
  console.log(
    `50-message page joined to the window: median ${ms(figures.pageMedian)}, p99 ${ms(figures.pageP99)} (goal ≤ 1 ms)`,
  );
} finally {
  await browser.close();
  await service.dispose();
}
