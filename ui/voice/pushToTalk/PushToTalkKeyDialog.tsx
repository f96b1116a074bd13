import { Button, Dialog } from "../../kit";
import { hostInfo } from "../../core/host";
import { CaptureArea } from "./CaptureArea";
import type { PushToTalkReach } from "./listener";
import { pushToTalkTexts } from "./texts";

export interface PushToTalkKeyDialogProps {
  open: boolean;
  binding: string;
  reach: PushToTalkReach;
  onPick: (binding: string) => void;
  onClose: () => void;
}

// Asks for a new push-to-talk key; the owner stores the pick and closes.
export function PushToTalkKeyDialog({
  open,
  binding,
  reach,
  onPick,
  onClose,
}: PushToTalkKeyDialogProps) {
  const texts = pushToTalkTexts(reach, hostInfo()?.platform ?? null);
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Push-to-talk key"
      description={texts.dialogDescription}
      actions={<Button onClick={onClose}>Cancel</Button>}
    >
      <CaptureArea binding={binding} onPick={onPick} onCancel={onClose} />
    </Dialog>
  );
}
