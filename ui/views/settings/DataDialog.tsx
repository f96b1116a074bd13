import { useState } from "react";
import { Link } from "react-router";
import { exportAccountData } from "../../core/account";
import { AlertLine, Button, Dialog, VisuallyHidden } from "../../kit";
import { generalFailureText } from "../rules";
import { useOpening } from "./useOpening";

const contents = [
  "Your account, profile and avatar, and your email address",
  "When your sessions started and when they end",
  "Your friends, friend requests and blocks",
  "Your channels and your role in each",
  "Every message you wrote, with where you wrote it, and how far you have read",
];

export function DataDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Your data"
      description="Download a copy of what Quib keeps about you, as one JSON file that other programs can read."
    >
      <DataContent onClose={onClose} />
    </Dialog>
  );
}

function DataContent({ onClose }: { onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [alert, setAlert] = useState<string | undefined>();
  const shown = useOpening();

  const download = async () => {
    if (busy) return;
    setBusy(true);
    setAlert(undefined);
    setStatus("Preparing your file…");
    try {
      await exportAccountData();
      if (shown.current) setStatus("Your file is downloaded.");
    } catch (failure) {
      if (!shown.current) return;
      setStatus("");
      setAlert(generalFailureText(failure));
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  return (
    <>
      <ul className="settings-list">
        {contents.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      <p className="settings-note">
        Others are named by username only where the data is about them too. Their messages are not
        in it. The{" "}
        <Link className="settings-link" to="/privacy" onClick={onClose}>
          privacy policy
        </Link>{" "}
        says more.
      </p>
      <div role="status" className="settings-status">
        <VisuallyHidden>{status}</VisuallyHidden>
      </div>
      <AlertLine>{alert}</AlertLine>
      <div className="settings-actions">
        <Button onClick={onClose}>Close</Button>
        <Button
          variant="primary"
          icon="download"
          data-autofocus
          disabled={busy}
          onClick={() => void download()}
        >
          {busy ? "Downloading…" : "Download"}
        </Button>
      </div>
    </>
  );
}
