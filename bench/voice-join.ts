// Time for the call engine to join a voice room on a real LiveKit: from joinCall to connected with
// the microphone published (the first join also loads the engine's chunk), in Chromium with a fake
// microphone; median and p95 over 20 joins. The access tokens are signed here, so the service's
// credential request is not part of the figure. Run by bench/voice-join.sh.
import {
  joinGrant,
  launchCallBrowser,
  liveKitToken,
  openCallPage,
  startCallPageServer,
} from "../e2e/lib/callPage";
import { startLiveKit } from "../e2e/lib/livekit";

const JOINS = 20;
const livekit = await startLiveKit({ webhookUrl: "http://127.0.0.1:9/unused" });
const server = await startCallPageServer();
const browser = await launchCallBrowser();
try {
  const page = await openCallPage(await browser.newContext(), server);
  const times: number[] = [];
  for (let index = 0; index < JOINS; index += 1) {
    const token = liveKitToken(livekit.key, livekit.secret, "ana", joinGrant(`bench-${index}`));
    times.push(
      await page.evaluate(
        async ([url, token]) => {
          const started = performance.now();
          await window.quibCall.join(url, token, "basic", []);
          const took = performance.now() - started;
          await window.quibCall.leave();
          return took;
        },
        [livekit.url, token] as const,
      ),
    );
  }
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))]!;
  console.log(
    `voice join: median ${at(0.5).toFixed(0)} ms, p95 ${at(0.95).toFixed(0)} ms over ${JOINS} joins (goal: at most 800 ms)`,
  );
} finally {
  await browser.close();
  await server.close();
  await livekit.dispose();
}
