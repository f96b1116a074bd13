// CPU and memory of the real desktop host during a call, with A's noise suppression "standard"
// (RNNoise in a worklet) and then "off". A's Quib, whose fake microphone speaks over a fan's noise
// in voice activation, is in a voice room with B, a Chromium user of the call page, on the service
// and a real LiveKit. Once the call carries A's voice, each run samples the host's processes (the
// program and every Qt WebEngine process below it) for a minute: CPU time from /proc/PID/stat at
// the start and end, PSS from /proc/PID/smaps_rollup a few times; B's received level throughout
// proves that the call carried audio, else the bench fails. Run by bench/voice-call-host.sh.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { channelWith, ok, register, type Account } from "../e2e/browser/service-client";
import {
  buildCallPage,
  hostMicrophone,
  launchCallBrowser,
  loudestReceived,
  openSignedInCallPage,
  wavFile,
} from "../e2e/lib/callPage";
import type { DevToolsPage } from "../e2e/lib/devtools";
import { mainWindow, sleep, startHost, waitFor } from "../e2e/lib/host";
import {
  joinVoiceRoom,
  pageValue,
  restartWithVoiceSettings,
  shown,
  signInThroughScreen,
} from "../e2e/lib/hostSteps";
import { startService } from "../e2e/lib/service";
import { mix, noise, speech } from "../e2e/lib/sounds";
import type { NoiseSuppressionMode } from "../ui/voice/noiseSuppression";
import { ACTIVATION_LEVEL_MIN, defaultVoiceSettings } from "../ui/voice/settings/voiceSettings";
import {
  cpuOf,
  kindOf,
  processTree,
  serviceOf,
  ticksPerSecond,
  treeMemory,
} from "./lib/processes.mjs";

const RATE = 48000;
const SETTLE_MS = 5_000;
const WINDOW_MS = 60_000;
// B's level is read every half second, the host's CPU time every second (a process that ends in
// the window keeps what it had used at its last reading), its PSS every ten seconds.
const LEVEL_EVERY_MS = 500;
const CPU_EVERY = 2;
const PSS_EVERY = 20;
// Each stretch of the window must hold a reading this loud at B, or the call carried no voice.
const STRETCH_MS = 5_000;
const HEARD_DB = -45;

const say = (line: string) => console.log(`voice call host: ${line}`);
const loadAverage = () =>
  loadavg()
    .map((load) => load.toFixed(2))
    .join(" ");

say(`${cpus().length} cores, load average ${loadAverage()} at the start`);

// --- the host's processes --------------------------------------------------------------------

// The kind of an engine process, with the service a utility process runs.
function processKind(pid: number): string {
  const service = serviceOf(pid);
  return service ? `utility ${service}` : kindOf(pid);
}

// CPU ticks so far of every process of the tree, by pid and start time (a pid may be reused).
type CpuReading = Map<string, { ticks: number; kind: string }>;

function readCpu(root: number): CpuReading {
  const reading: CpuReading = new Map();
  for (const pid of processTree(root)) {
    try {
      const { ticks, started } = cpuOf(pid);
      reading.set(`${pid}@${started}`, { ticks, kind: processKind(pid) });
    } catch {
      // gone already
    }
  }
  return reading;
}

// Percent of one core that each kind of process used between the two readings: a process that
// was not there at the first counts from zero, one that ended counts to its last reading.
function cpuByKind(first: CpuReading, last: CpuReading, seconds: number): Map<string, number> {
  const byKind = new Map<string, number>();
  for (const [id, { ticks, kind }] of last) {
    const used = ticks - (first.get(id)?.ticks ?? 0);
    byKind.set(kind, (byKind.get(kind) ?? 0) + (used / ticksPerSecond / seconds) * 100);
  }
  return byKind;
}

// --- one call ----------------------------------------------------------------------------------

interface CallFigures {
  mode: NoiseSuppressionMode;
  load: string;
  seconds: number;
  cpu: number;
  byKind: Map<string, number>;
  ended: number;
  pss: number[];
  medianLevel: number;
}

const median = (values: number[]) => [...values].sort((x, y) => x - y)[values.length >> 1]!;

// The first start signs in on its screen; a later one finds the session in the vault.
async function signedIn(a: DevToolsPage, account: Account): Promise<void> {
  const start = await waitFor(
    async () =>
      (await shown(a, `input[name="username"]`))
        ? "sign-in"
        : (await pageValue<string>(a, "location.pathname")) === "/friends" && "restored",
    { what: "the sign-in screen or the restored session" },
  );
  if (start === "sign-in") await signInThroughScreen(a, account.username, account.password);
}

// What the voice dock tells the user: a suppressor that could not run, a microphone that failed.
const dockNotice = (a: DevToolsPage) =>
  pageValue<string>(
    a,
    `document.querySelector(".voice-dock-notice [role=alert]")?.textContent ?? ""`,
  );

async function expectNoNotice(a: DevToolsPage, mode: NoiseSuppressionMode, when: string) {
  const notice = await dockNotice(a);
  if (notice) throw new Error(`the host said "${notice}" ${when} of the ${mode} run`);
}

// The minute of readings: B's level as [ms into the window, dB], the host's PSS in MiB, its CPU
// at the start and the latest of every process seen since.
async function sampleWindow(root: number, b: Page) {
  const load = loadAverage();
  const levels: Array<[number, number]> = [];
  const pss = [treeMemory(root).pss];
  const first = readCpu(root);
  const startedAt = performance.now();
  let last = new Map(first);
  let endedAt = startedAt;
  let ended = 0;
  for (let tick = 1; tick <= WINDOW_MS / LEVEL_EVERY_MS; tick++) {
    await sleep(startedAt + tick * LEVEL_EVERY_MS - performance.now());
    levels.push([
      performance.now() - startedAt,
      await b.evaluate(() => window.quibCall.receivedLevel()),
    ]);
    if (tick % CPU_EVERY === 0) {
      const reading = readCpu(root);
      endedAt = performance.now();
      ended = [...last.keys()].filter((id) => !reading.has(id)).length;
      last = new Map([...last, ...reading]);
    }
    if (tick % PSS_EVERY === 0) pss.push(treeMemory(root).pss);
  }
  return { load, levels, pss, first, last, ended, seconds: (endedAt - startedAt) / 1000 };
}

// Fails unless every stretch of the window holds a reading at B loud enough to be A's voice.
function expectHeardThroughout(levels: Array<[number, number]>, mode: NoiseSuppressionMode) {
  for (let from = 0; from < WINDOW_MS; from += STRETCH_MS) {
    const stretch = levels.filter(([at]) => at > from && at <= from + STRETCH_MS);
    const loudest = Math.max(-100, ...stretch.map(([, db]) => db));
    if (loudest <= HEARD_DB)
      throw new Error(
        `B did not hear A from ${from / 1000} s to ${(from + STRETCH_MS) / 1000} s of the ` +
          `${mode} run (loudest ${loudest.toFixed(1)} dB, needs above ${HEARD_DB} dB): the call ` +
          `carried no voice, so its figures would mean nothing`,
      );
  }
}

async function measureCall(
  mode: NoiseSuppressionMode,
  call: { b: Page; ana: Account; channelId: string; roomPath: string; microphone: string },
  media: { service: string; livekit: string },
): Promise<CallFigures> {
  const host = await startHost({
    env: {
      QUIB_TEST_SERVICE_ORIGIN: media.service,
      QUIB_TEST_MEDIA_ORIGIN: media.livekit,
      ...hostMicrophone(call.microphone),
    },
  });
  try {
    await waitFor(() => mainWindow(), { what: "the main window" });
    const a = await host.page();
    // The lowest activation level, so that the gate stays open while the fan runs under the words.
    const settings = {
      ...defaultVoiceSettings,
      inputMode: "voice-activation",
      activationLevel: ACTIVATION_LEVEL_MIN,
      noiseSuppression: mode,
    };
    await restartWithVoiceSettings(a, settings);
    await signedIn(a, call.ana);
    await joinVoiceRoom(a, call.channelId, call.roomPath);
    await waitFor(async () => (await loudestReceived(call.b)) > HEARD_DB, {
      timeout: 30_000,
      what: `B to hear A in the ${mode} run`,
    });
    await sleep(SETTLE_MS);
    await expectNoNotice(a, mode, "at the start");

    const sampled = await sampleWindow(host.pid, call.b);
    await expectNoNotice(a, mode, "at the end");
    expectHeardThroughout(sampled.levels, mode);
    const byKind = cpuByKind(sampled.first, sampled.last, sampled.seconds);
    return {
      mode,
      load: sampled.load,
      seconds: sampled.seconds,
      cpu: [...byKind.values()].reduce((sum, value) => sum + value, 0),
      byKind,
      ended: sampled.ended,
      pss: sampled.pss,
      medianLevel: median(sampled.levels.map(([, db]) => db)),
    };
  } finally {
    await host.stop();
  }
}

// --- the bench ---------------------------------------------------------------------------------

function report(run: CallFigures) {
  say(
    `${run.mode.padEnd(8)} CPU ${run.cpu.toFixed(1)} % of one core over ${run.seconds.toFixed(1)} s` +
      ` · PSS median ${median(run.pss).toFixed(1)} MiB, max ${Math.max(...run.pss).toFixed(1)} MiB` +
      ` (${run.pss.length} readings) · B's median level ${run.medianLevel.toFixed(1)} dB` +
      ` · load average ${run.load} at its start`,
  );
  const kinds = [...run.byKind].sort(([, x], [, y]) => y - x);
  say(
    `${"".padEnd(8)} by process: ${kinds.map(([kind, cpu]) => `${kind} ${cpu.toFixed(1)} %`).join(", ")}` +
      (run.ended ? ` (${run.ended} ended in the window)` : ""),
  );
}

const folder = mkdtempSync(join(tmpdir(), "quib-call-bench-"));
// Words without a pause longer than the gate's hangover, over a steady fan, looped by the fake
// microphone; B's own is silent.
const words =
  "this is a minute of speech from the desktop host to a friend in the voice room while a fan " +
  "hums in the corner of the study and the noise suppressor keeps the words and drops the hum";
const spoken = speech(words, RATE);
const fan = noise("brownnoise", spoken.length, RATE, ["gain", "-6", "sinc", "-4k"]);
const microphone = join(folder, "speech.wav");
writeFileSync(microphone, wavFile(mix(spoken, fan, 20).noisy, RATE));
const silence = join(folder, "silence.wav");
writeFileSync(silence, wavFile(new Float32Array(RATE), RATE));

const service = await startService({ livekit: true, ui: await buildCallPage() });
const browser = await launchCallBrowser(silence);
try {
  const [ana, bo] = [await register(service), await register(service)];
  const channel = await channelWith(service, ana!, [bo!], "Bench");
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, {
    token: ana!.token,
    body: { kind: "voice", name: "Lounge" },
  });
  const b = await openSignedInCallPage(browser, service, bo!);
  await b.evaluate(
    ([channelId, roomId]) =>
      window.quibCall.joinRoom(channelId, roomId, { suppression: "off", blocked: [] }),
    [channel.id, room.id as string] as const,
  );
  const call = {
    b,
    ana: ana!,
    channelId: channel.id,
    roomPath: `/channels/${channel.id}/voice/${room.id}`,
    microphone,
  };
  const media = { service: service.origin, livekit: service.livekit!.url };
  const standard = await measureCall("standard", call, media);
  report(standard);
  const off = await measureCall("off", call, media);
  report(off);
  say(
    `standard − off: ${(standard.cpu - off.cpu).toFixed(1)} % of one core; ` +
      `standard / off: ${(standard.cpu / off.cpu).toFixed(2)}; PSS median ` +
      `${(median(standard.pss) - median(off.pss)).toFixed(1)} MiB apart`,
  );
} finally {
  await browser.close();
  await service.dispose();
  rmSync(folder, { recursive: true, force: true });
}
