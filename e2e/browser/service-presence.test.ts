// Presence over real sockets: online with the first socket, offline 10 s after the last one
// closes, told to the people who share a channel and to nobody else. The one test that waits
// out the real grace.
import { expect, test } from "vitest";
import { useService } from "../lib/fixtures";
import { call, channelWith, framesSoFar, openSocket, register } from "./service-client";

const service = useService();

const online = async (token: string, query = "") =>
  (await call(service, "GET", `/api/presence${query}`, { token })).body.online as string[];

test("online from the first socket until 10 s after the last one closed, for channel mates only", async () => {
  const [alice, bob, dave] = [
    await register(service),
    await register(service),
    await register(service),
  ];
  await channelWith(service, alice, [bob]);
  const watcher = await openSocket(service, { token: alice.token });
  const stranger = await openSocket(service, { token: dave.token });
  await framesSoFar(watcher);
  await framesSoFar(stranger);
  const bobOnline = (value: boolean) => [
    { type: "presence.updated", data: { userId: bob.userId, online: value } },
  ];

  const first = await openSocket(service, { token: bob.token });
  expect(await framesSoFar(watcher)).toEqual(bobOnline(true));
  expect(await online(alice.token)).toContain(bob.userId);
  expect(await online(alice.token, `?user=${encodeURIComponent(bob.userId)}`)).toEqual([
    bob.userId,
  ]);
  // Somebody who shares nothing with bob is not told, and cannot ask.
  expect(await online(dave.token)).not.toContain(bob.userId);
  expect(await online(dave.token, `?user=${encodeURIComponent(bob.userId)}`)).toEqual([]);

  // A second device and the first one's close change nothing.
  const second = await openSocket(service, { token: bob.token });
  first.close();
  await first.closed;
  expect(await framesSoFar(watcher)).toEqual([]);

  // Back within the grace: still online, and the grace starts again at the next close.
  second.close();
  await second.closed;
  await new Promise((resolve) => setTimeout(resolve, 2_000));
  expect(await online(alice.token)).toContain(bob.userId);
  const third = await openSocket(service, { token: bob.token });
  expect(await framesSoFar(watcher)).toEqual([]);
  third.close();
  await third.closed;
  const lastClose = Date.now();

  const offline = await watcher.nextJson(13_000);
  const after = Date.now() - lastClose;
  expect(offline).toEqual(bobOnline(false)[0]);
  expect(after).toBeGreaterThanOrEqual(9_500);
  expect(after).toBeLessThan(12_000);
  expect(await online(alice.token)).not.toContain(bob.userId);
  expect(await framesSoFar(stranger)).toEqual([]);
  watcher.destroy();
  stranger.destroy();
});
