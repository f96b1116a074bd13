// Time for a user to enter a voice room's call on a real LiveKit beside the service: from the
// request for the join credential to the engine connected with the microphone published (the first
// join also loads the engine's chunk), in Chromium with a fake microphone, signed in through the
// service; median and p95 over 20 joins, each into a fresh voice room. Run by bench/voice-join.sh.
import {
  buildCallPage,
  launchCallBrowser,
  openCallPage,
  signInCallPage,
} from "../e2e/lib/callPage";
import { startService } from "../e2e/lib/service";
import { channelWith, ok, register } from "../e2e/browser/service-client";

const JOINS = 20;
// Every join asks for a credential, more than one user may ask for in a minute otherwise.
const service = await startService({
  livekit: true,
  ui: await buildCallPage(),
  flags: ["--rate-limit", `call-join=${JOINS * 2}/60`],
});
const browser = await launchCallBrowser();
try {
  const ana = await register(service);
  const channel = await channelWith(service, ana, [], "Bench");
  const rooms: string[] = [];
  for (let index = 0; index < JOINS; index += 1) {
    const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
      token: ana.token,
      body: { kind: "voice", name: `Bench ${index}` },
    });
    rooms.push(room.id);
  }
  const page = await openCallPage(await browser.newContext(), service);
  await signInCallPage(page, ana);
  const times: number[] = [];
  for (const room of rooms) {
    times.push(
      await page.evaluate(
        async ([channelId, roomId]) => {
          const took = await window.quibCall.joinRoom(channelId, roomId, {
            suppression: "basic",
            blocked: [],
          });
          await window.quibCall.leave();
          return took;
        },
        [channel.id, room] as const,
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
  await service.dispose();
}
