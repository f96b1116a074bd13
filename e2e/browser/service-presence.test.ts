// Presence over real sockets: online with the first socket, offline 10 s after the last one
// closes, told to the people who share a channel and to nobody else. The one test that waits
// out the real grace.
import { expect, test } from "vitest";
import { useService } from "../lib/fixtures";
import {
  call,
  channelWith,
  framesSoFar,
  ok,
  openSocket,
  register,
  type Account,
} from "./service-client";

const service = useService();

const online = async (token: string, query = "") =>
  (await call(service, "GET", `/api/presence${query}`, { token })).body.online as string[];

test("online from the first socket until 10 s after the last one closed, for channel mates only", async () => {
  const [alice, bob, carol, dave] = (await Promise.all(
    [1, 2, 3, 4].map(() => register(service)),
  )) as [Account, Account, Account, Account];
  // Carol shared the channel until she was removed; dave never did.
  const channel = await channelWith(service, alice, [bob, carol]);
  await ok(service, "DELETE", `/api/channels/${channel.id}/members/${carol.userId}`, {
    token: alice.token,
  });
  const watcher = await openSocket(service, { token: alice.token });
  const strangers = [
    await openSocket(service, { token: carol.token }),
    await openSocket(service, { token: dave.token }),
  ];
  await framesSoFar(watcher);
  for (const stranger of strangers) await framesSoFar(stranger);
  const bobOnline = (value: boolean) => [
    { type: "presence.updated", data: { userId: bob.userId, online: value } },
  ];

  const first = await openSocket(service, { token: bob.token });
  // Presence is announced from its own thread, so the frame may come just after a ping's answer.
  expect(await watcher.nextJson(5_000)).toEqual(bobOnline(true)[0]);
  expect(await framesSoFar(watcher)).toEqual([]);
  expect(await online(alice.token)).toContain(bob.userId);
  expect(await online(alice.token, `?user=${encodeURIComponent(bob.userId)}`)).toEqual([
    bob.userId,
  ]);
  // Somebody who shares nothing with bob is not told, and cannot ask.
  for (const stranger of [carol, dave]) {
    expect(await online(stranger.token)).not.toContain(bob.userId);
    expect(await online(stranger.token, `?user=${encodeURIComponent(bob.userId)}`)).toEqual([]);
  }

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
  for (const stranger of strangers) {
    expect(await framesSoFar(stranger)).toEqual([]);
    stranger.destroy();
  }
  watcher.destroy();
});
