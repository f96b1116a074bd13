export { InviteDialog, type InviteDialogProps } from "./InviteDialog";
export { JoinDialog, type JoinDialogProps } from "./JoinDialog";
export { InvitePage } from "./InvitePage";
export { useInviteBanner } from "./InviteBanner";
export { InviteCard, type InviteCardProps } from "./InviteCard";
