// Steps shared by the conversation view's browser tests: a signed-in user with a channel and a
// text room, shown in the conversation test page.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { openConversationPage } from "../lib/conversationPage";

export interface RoomPage {
  context: BrowserContext;
  page: Page;
  channelId: string;
  roomId: string;
}

let accounts = 0;

export async function roomPage(
  browser: Browser,
  origin: string,
  options: { theme?: "dark" | "light"; viewport?: { width: number; height: number } } = {},
): Promise<RoomPage> {
  // axe-core is injected as a script, which the page's content security policy would refuse.
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 900, height: 700 },
    bypassCSP: true,
  });
  if (options.theme)
    await context.addInitScript(
      (theme) => localStorage.setItem("quib.theme", theme),
      options.theme,
    );
  const page = await openConversationPage(context, origin);
  accounts += 1;
  const username = `conv_${Date.now().toString(36)}_${accounts}`;
  const { channelId, roomId } = await page.evaluate(async (name) => {
    const { registerConnected, channels } = window.quibConversationPage.core;
    await registerConnected(name);
    const channel = await channels.channels.createChannel("Shared");
    const room = await channels.channels.createRoom(channel.id, "text", "general");
    return { channelId: channel.id, roomId: room.id };
  }, username);
  return { context, page, channelId, roomId };
}

export async function showRoom({ page, channelId, roomId }: RoomPage): Promise<void> {
  await page.evaluate(
    (ids) =>
      window.quibConversationPage.showRoom({ ...ids, roomName: "general", channelName: "Shared" }),
    { channelId, roomId },
  );
}

// Messages posted straight to the service, one after the other so that their order is known.
export async function postMessages({ page, channelId, roomId }: RoomPage, count: number) {
  await page.evaluate(
    async ({ channelId, roomId, count }) => {
      const { api } = window.quibConversationPage.core;
      const path = `/api/channels/${channelId}/rooms/${roomId}/messages`;
      for (let index = 1; index <= count; index += 1)
        await api.apiRequest("POST", path, {
          text: `message ${index}`,
          nonce: crypto.randomUUID(),
        });
    },
    { channelId, roomId, count },
  );
}

export async function storedTexts({ page, channelId, roomId }: RoomPage): Promise<string[]> {
  return page.evaluate(
    async ({ channelId, roomId }) => {
      const { api } = window.quibConversationPage.core;
      const answer = await api.apiRequest<{ messages: Array<{ text: string }> }>(
        "GET",
        `/api/channels/${channelId}/rooms/${roomId}/messages?limit=50`,
      );
      return answer.messages.map((message) => message.text);
    },
    { channelId, roomId },
  );
}
