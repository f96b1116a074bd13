import { useEffect, useSyncExternalStore } from "react";
import { Navigate, Outlet, useLocation } from "react-router";
import { sessionState, subscribeSession, type SessionState } from "../../core/session";
import { runSignedInModules } from "../../core/signedInModules";
import { VoiceSessionProvider } from "../../voice/session/VoiceSessionProvider";
import { AppShell } from "./AppShell";
import { useFocusOnArrival } from "./focusOnArrival";
import { signedInGate, signedOutGate, type GateDecision } from "./gateDecisions";
import { StartupStatus } from "./StartupStatus";

function useSessionState(): SessionState {
  return useSyncExternalStore(subscribeSession, sessionState);
}

function Decided({
  decision,
  session,
  content,
}: {
  decision: GateDecision;
  session: SessionState;
  content: React.ReactNode;
}) {
  if (decision.show === "redirect") {
    return <Navigate to={decision.to} replace state={decision.state ?? null} />;
  }
  if (
    decision.show === "status" &&
    (session.status === "loading" || session.status === "unreachable")
  ) {
    return <StartupStatus status={session.status} />;
  }
  return content;
}

// Around sign-in, registration and forgot password: only for signed-out users.
export function SignedOutGate() {
  const session = useSessionState();
  const location = useLocation();
  return (
    <Decided
      decision={signedOutGate(session, location.state)}
      session={session}
      content={<Outlet />}
    />
  );
}

// Around every signed-in route. The voice session lives as long as one user is signed in.
export function SignedInGate() {
  const session = useSessionState();
  const location = useLocation();
  return (
    <Decided
      decision={signedInGate(session, location)}
      session={session}
      content={
        <VoiceSessionProvider key={session.status === "signed-in" ? session.user.id : ""}>
          <AppShell>
            <Outlet />
          </AppShell>
        </VoiceSessionProvider>
      }
    />
  );
}

// The root of every route. The signed-in modules run here rather than in the signed-in gate, so
// that they live exactly as long as a user is signed in, also while an unguarded page shows.
export function RouteRoot() {
  useEffect(() => runSignedInModules(), []);
  useFocusOnArrival();
  return <Outlet />;
}
