import { restoreSession } from "../../core/session";
import { AlertLine, AuthLayout, Button } from "../../kit";

// Shown by both gates until the sign-in state is known.
export function StartupStatus({ status }: { status: "loading" | "unreachable" }) {
  if (status === "loading") return <main className="shell-loading" aria-busy="true" />;
  return (
    <AuthLayout title="Quib is out of reach">
      <AlertLine>
        The connection to Quib failed, so it is not known whether you are signed in. Check your
        connection and try again.
      </AlertLine>
      <Button variant="primary" autoFocus onClick={() => void restoreSession()}>
        Try again
      </Button>
    </AuthLayout>
  );
}
