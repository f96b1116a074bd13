// Registers a fresh user in the page and runs the signed-in modules until the realtime socket is
// connected, the state most browser tests start from. Gives the new user's id.
import * as realtime from "../../../ui/core/realtime";
import * as session from "../../../ui/core/session";
import * as signedInModules from "../../../ui/core/signedInModules";

export async function registerConnected(username: string): Promise<string> {
  await session.register(username, "correct horse battery", "");
  return runUntilConnected();
}

// Runs the signed-in modules for the user signed in now until the realtime socket is connected;
// gives the user's id. Fails, naming the last connection state, when that takes too long, so that
// a test says where it stuck rather than running out of time.
export async function runUntilConnected(deadlineMs = 20_000): Promise<string> {
  signedInModules.runSignedInModules();
  const connected = () => realtime.connectionStatus().state === "connected";
  await new Promise<void>((resolve, reject) => {
    if (connected()) return resolve();
    const timer = setTimeout(() => {
      stop();
      const status = JSON.stringify(realtime.connectionStatus());
      reject(new Error(`the realtime socket did not connect: ${status}`));
    }, deadlineMs);
    const stop = realtime.subscribeConnectionStatus(() => {
      if (!connected()) return;
      clearTimeout(timer);
      stop();
      resolve();
    });
  });
  return session.signedInUserId()!;
}
