import { launchChromium } from "./lib/chromium";
import { startService } from "./lib/service";
import { signInThroughScreen } from "./browser/auth-steps";
import { channelWith, ok, register } from "./browser/service-client";

const service = await startService();
const browser = await launchChromium();
try {
  const ana = await register(service);
  const bo = await register(service);
  const channel = await channelWith(service, ana, [bo], "Raid night");
  const { room } = await ok(service, "POST", `/api/channels/${channel.id}/rooms`, { token: ana.token, body: { kind: "text", name: "general" } });
  const texts: Array<[typeof ana, string]> = [[ana, "one"], [ana, "two"], [bo, "three"], [bo, "four"], [ana, `@${bo.username} five`], [ana, "six"], [bo, "seven"]];
  for (const [who, text] of texts)
    await ok(service, "POST", `/api/channels/${channel.id}/rooms/${room.id}/messages`, { token: who.token, body: { text, nonce: crypto.randomUUID() } });
  const page = await (await browser.newContext({ viewport: { width: 1000, height: 800 } })).newPage();
  await page.goto(`${service.origin}/sign-in`);
  await signInThroughScreen(page, ana.username, ana.password);
  await page.getByRole("navigation", { name: "Home" }).waitFor();
  await page.goto(`${service.origin}/channels/${channel.id}/text/${room.id}`);
  await page.getByText("seven").waitFor();
  const rows = await page.$$eval(".conv-row[data-follow-up] *", (els) => els.slice(0, 8).map((el) => { const b = el.getBoundingClientRect(); const cs = getComputedStyle(el); return { tag: el.tagName + "." + el.className, top: Math.round(b.top), h: Math.round(b.height), lh: cs.lineHeight, fs: cs.fontSize, disp: cs.display, pos: cs.position }; }));
  console.log(JSON.stringify(rows, null, 1));
  await page.screenshot({ path: "/tmp/walk/rows.png" });
} finally {
  await browser.close();
  await service.dispose();
}
