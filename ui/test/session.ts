// Puts the program's one session into the state a view test needs, through its public operations
// against the fake service, as the program itself would get there.
import {
  accountDeleted,
  restoreSession,
  sessionEnded,
  sessionState,
  signIn,
  signOut,
  type SessionState,
} from "../core/session";
import { ana, refusal, type FakeService } from "./fakeService";

export async function reachSession(service: FakeService, target: SessionState): Promise<void> {
  switch (target.status) {
    case "loading":
      // The answer never comes, so the session stays loading.
      service.answer("GET /api/session", new Promise<never>(() => {}));
      void restoreSession();
      return;
    case "unreachable":
      service.answer("GET /api/session", "offline");
      return restoreSession();
    case "signed-in":
      service.answer("POST /api/session", { status: 200, body: { user: target.user } });
      return signIn(target.user.username, "password1");
    case "signed-out":
      switch (target.why) {
        case "none":
          service.answer("GET /api/session", refusal(401, "unauthorized"));
          return restoreSession();
        case "deleted":
          return accountDeleted();
        case "user":
          await stayOrSignIn(service);
          service.answer("DELETE /api/session", { status: 204 });
          return signOut();
        case "ended":
          await stayOrSignIn(service);
          return sessionEnded();
      }
  }
}

async function stayOrSignIn(service: FakeService): Promise<void> {
  if (sessionState().status !== "signed-in")
    await reachSession(service, { status: "signed-in", user: ana });
}
