// While the service is out of reach at start-up, the sign-in state is asked for again by itself:
// with the realtime connection's back-off, and at once when the platform says it is online. The
// out-of-reach screen stays meanwhile; its "Try again" asks at once, through "loading".
import { backoffWait, type RealtimeEnvironment } from "./realtime/connection";
import { browserEnvironment } from "./realtime/browserEnvironment";
import { session, type Session } from "./session";

export type StartupRetryEnvironment = Pick<RealtimeEnvironment, "clock" | "random" | "onOnline">;

export function startStartupRetry(
  target: Pick<Session, "sessionState" | "subscribeSession" | "retryUnreachable"> = session,
  env: StartupRetryEnvironment = browserEnvironment,
): () => void {
  let attempt = 0;
  let cancelTimer: (() => void) | null = null;

  const unreachable = () => target.sessionState().status === "unreachable";
  const cancel = () => {
    cancelTimer?.();
    cancelTimer = null;
  };
  const tryAgain = () => {
    cancel();
    if (unreachable()) void target.retryUnreachable();
  };
  // "Try again" passes through "loading", which drops the wait; only an answer from the service
  // resets the back-off.
  const follow = () => {
    const status = target.sessionState().status;
    if (status === "loading") return cancel();
    if (status !== "unreachable") {
      attempt = 0;
      return cancel();
    }
    if (cancelTimer !== null) return;
    cancelTimer = env.clock.after(backoffWait(attempt, env.random), tryAgain);
    attempt += 1;
  };

  const stopSession = target.subscribeSession(follow);
  const stopOnline = env.onOnline(tryAgain);
  follow();
  return () => {
    stopSession();
    stopOnline();
    cancel();
  };
}
