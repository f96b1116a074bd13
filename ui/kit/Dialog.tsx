import {
  useEffect,
  useEffectEvent,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { AlertLine } from "./AlertLine";
import { Button, IconButton } from "./Button";
import { useDismiss } from "./internal/useDismiss";
import "./Dialog.css";

export interface DialogProps {
  open: boolean;
  /** Asked for by Escape, the close button and a click on the scrim; the owner decides. */
  onClose: () => void;
  title: string;
  description?: ReactNode;
  /** The row of buttons at the bottom, aligned right. */
  actions?: ReactNode;
  children?: ReactNode;
}

/** A modal dialog on the native dialog element. Its content exists only while it is open. */
export function Dialog({ open, ...props }: DialogProps) {
  return open ? <OpenDialog {...props} /> : null;
}

function OpenDialog({ onClose, title, description, actions, children }: Omit<DialogProps, "open">) {
  const ref = useRef<HTMLDialogElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const askToClose = useEffectEvent(onClose);
  const titleId = useId();
  const descriptionId = useId();

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const previous = document.activeElement;
    if (!dialog.open) dialog.showModal();
    const first = dialog.querySelector<HTMLElement>("[data-autofocus]");
    first?.focus();
    // Some engines close a modal dialog on their own (a second Escape); tell the owner. A close
    // event of an earlier closing (queued while the dialog was shown again) is no such case.
    const closedByEngine = () => {
      if (!dialog.open) askToClose();
    };
    // The engine's own close request (Escape while the dialog itself has the focus) stays open
    // until the owner decides.
    const cancel = (event: Event) => {
      event.preventDefault();
      askToClose();
    };
    dialog.addEventListener("close", closedByEngine);
    dialog.addEventListener("cancel", cancel);
    return () => {
      dialog.removeEventListener("close", closedByEngine);
      dialog.removeEventListener("cancel", cancel);
      if (dialog.open) dialog.close();
      if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, []);

  // The element itself is the scrim: only a press that starts and ends on it closes, so a text
  // selection dragged out of the panel does not.
  useDismiss({
    active: true,
    inside: [panelRef],
    onEscape: onClose,
    onPressOutside: onClose,
    wholePress: true,
  });

  return (
    <dialog
      ref={ref}
      className="kit-dialog"
      aria-labelledby={titleId}
      aria-describedby={description ? descriptionId : undefined}
    >
      <div ref={panelRef} className="kit-dialog__panel" data-popup-layer="">
        <div className="kit-dialog__header">
          <div className="kit-dialog__heading">
            <h2 id={titleId} className="kit-dialog__title">
              {title}
            </h2>
            {description && (
              <p id={descriptionId} className="kit-dialog__description">
                {description}
              </p>
            )}
          </div>
          <IconButton icon="close" label="Close" size="compact" onClick={onClose} />
        </div>
        {children && <div className="kit-dialog__body">{children}</div>}
        {actions && <div className="kit-dialog__actions">{actions}</div>}
      </div>
    </dialog>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  description: ReactNode;
  confirmLabel: string;
  busyLabel: string;
  /** Runs on confirm; resolving closes the dialog, rejecting shows the failure. */
  onConfirm: () => Promise<unknown>;
  /** The text of a failure, shown in the alert line. */
  failureText: (failure: unknown) => string;
  /** Solid danger unless the operation is not dangerous (then primary). */
  danger?: boolean;
  children?: ReactNode;
}

/** Asks before a destructive or weighty operation and runs it. */
export function ConfirmDialog({ open, ...props }: ConfirmDialogProps) {
  // Each opening mounts afresh, so it starts clean.
  return open ? <OpenConfirmDialog {...props} /> : null;
}

function OpenConfirmDialog({
  onClose,
  title,
  description,
  confirmLabel,
  busyLabel,
  onConfirm,
  failureText,
  danger = true,
  children,
}: Omit<ConfirmDialogProps, "open">) {
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  // An answer that comes after the dialog closed belongs to an opening that is gone: dropped.
  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    setAlert(null);
    try {
      await onConfirm();
      if (!shown.current) return;
      setBusy(false);
      onClose();
    } catch (failure) {
      if (!shown.current) return;
      setBusy(false);
      setAlert(failureText(failure));
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={title}
      description={description}
      actions={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant={danger ? "dangerSolid" : "primary"} disabled={busy} onClick={confirm}>
            {busy ? busyLabel : confirmLabel}
          </Button>
        </>
      }
    >
      {children}
      <AlertLine>{alert}</AlertLine>
    </Dialog>
  );
}
