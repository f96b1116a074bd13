import { ConfirmDialog as KitConfirmDialog, type ConfirmDialogProps } from "../../kit";
import { channelFailureText } from "../rules";

export type AppConfirmDialogProps = Omit<ConfirmDialogProps, "failureText"> &
  Partial<Pick<ConfirmDialogProps, "failureText">>;

// The kit's confirmation with the app's wording of a failure: most confirmations act on a channel,
// so the channel failure text is told unless the dialog brings its own.
export function ConfirmDialog({
  failureText = channelFailureText,
  ...props
}: AppConfirmDialogProps) {
  return <KitConfirmDialog failureText={failureText} {...props} />;
}
