// Time from a change reaching the room's log to the conversation view laid out (React's render
// and commit, the list's own anchoring, and the layout it forces), in Chromium with the view as
// the UI builds it: one message appended to a mounted 200-message view (median and p99 over 200
// appends), beside the browser's own share of it, and one 50-message older page prepended to a
// 150-message view. Run by bench/room-view.sh.
import { launchChromium } from "../e2e/lib/chromium";
import { buildConversationPage, openConversationPage } from "../e2e/lib/conversationPage";
import { startService } from "../e2e/lib/service";
import { chunkSize } from "../ui/views/conversation/chunks";
import { leavingRowsMs } from "../ui/views/conversation/leavingRows";

const service = await startService({ ui: await buildConversationPage() });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await openConversationPage(context, service.origin);
  const figures = await page.evaluate(async (rowsPerChunk) => {
    const { mountLog } = window.quibConversationPage;
    const quantile = (values: number[], q: number) =>
      [...values].sort((a, b) => a - b)[
        Math.min(values.length - 1, Math.floor(values.length * q))
      ]!;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

    // Appends: a view of 200 messages at the newest end, kept at 200 as the window trims (the view
    // keeps the rows of those that leave its top for a moment).
    const live = mountLog(1, 50);
    await live.load();
    for (let seq = 51; seq <= 200; seq += 1) live.append(seq);
    await frame();
    const appends: number[] = [];
    const drawn: number[] = [];
    for (let seq = 201; seq <= 420; seq += 1) {
      const { ms, drawn: rows } = live.append(seq);
      // The first 20 warm the page up.
      if (seq > 220) {
        appends.push(ms);
        drawn.push(rows);
      }
      await frame();
    }
    const rowsShown = live.scroller().querySelectorAll(".conv-row").length;
    const messagesShown = live.log.state().messages.length;

    // The browser's own share of an append: the same DOM change made by hand on a copy of the
    // view (its chunks as they stand, sized and skipped the same way), without React or the list's
    // script: the newest row copied in with a text of its own, a new chunk begun where the list
    // begins one, the end kept in view. The oldest rows stay, as the list leaves them for a moment.
    const root = document.getElementById("root")!;
    const copy = root.cloneNode(true) as HTMLElement;
    root.hidden = true;
    root.after(copy);
    const scroller = copy.querySelector<HTMLElement>("[role=log]")!;
    const chunks = copy.querySelector(".conv-rows")!;
    scroller.scrollTop = scroller.scrollHeight;
    await frame();
    const domOnly: number[] = [];
    for (let seq = 421; seq <= 640; seq += 1) {
      const newest = chunks.lastElementChild as HTMLElement;
      const row = newest.lastElementChild!.cloneNode(true) as HTMLElement;
      row.dataset.anchorId = `m${seq}`;
      row.querySelector(".conv-text")!.firstChild!.textContent =
        `message number ${seq} with a few words in it, and `;
      const start = performance.now();
      if (newest.childElementCount < rowsPerChunk) newest.append(row);
      else {
        // A full newest chunk: the row starts the next one, and the full one is measured and
        // skipped from then on, as the list does before the paint.
        const next = newest.cloneNode(false) as HTMLElement;
        next.append(row);
        newest.after(next);
        newest.removeAttribute("data-live");
        const height =
          newest.lastElementChild!.getBoundingClientRect().bottom -
          newest.getBoundingClientRect().top;
        newest.style.setProperty("contain-intrinsic-block-size", `${height}px`);
        newest.setAttribute("data-sized", "");
      }
      scroller.scrollTop = scroller.scrollHeight;
      void scroller.scrollHeight;
      const ms = performance.now() - start;
      if (seq > 440) domOnly.push(ms);
      await frame();
    }
    copy.remove();
    root.hidden = false;

    // Pages: a fresh view of 150 each round, scrolled to the top, where it asks for the next.
    const pages: number[] = [];
    for (let round = 0; round < 35; round += 1) {
      const older = mountLog(1, 1000);
      await older.load();
      for (let more = 0; more < 2; more += 1) {
        await older.askForOlder();
        await older.answerOlder();
        await frame();
      }
      await older.askForOlder();
      const ms = await older.answerOlder();
      if (round >= 5) pages.push(ms);
      await frame();
    }
    return {
      rowsShown,
      messagesShown,
      drawnMax: Math.max(...drawn),
      appendMedian: quantile(appends, 0.5),
      appendP99: quantile(appends, 0.99),
      appends: appends.length,
      domOnlyMedian: quantile(domOnly, 0.5),
      pageMedian: quantile(pages, 0.5),
      pageP99: quantile(pages, 0.99),
      pages: pages.length,
    };
  }, chunkSize);
  const ms = (value: number) => `${value.toFixed(2)} ms`;
  console.log(
    `append one message to a ${figures.messagesShown}-message view (${figures.rowsShown} rows, with those of messages that left its top, which go every ${leavingRowsMs / 1000} s): median ${ms(figures.appendMedian)}, p99 ${ms(figures.appendP99)} over ${figures.appends} (goal ≤ 2 ms); rows drawn per append at most ${figures.drawnMax}`,
  );
  console.log(
    `  of which the browser's own (the same DOM change by hand, no script): median ${ms(figures.domOnlyMedian)}`,
  );
  console.log(
    `prepend a 50-message page: median ${ms(figures.pageMedian)}, p99 ${ms(figures.pageP99)} over ${figures.pages} (goal ≤ 8 ms)`,
  );
} finally {
  await browser.close();
  await service.dispose();
}
