import "./settings.css";
export { ProfileDialog } from "./ProfileDialog";
export { EmailDialog } from "./EmailDialog";
export { DataDialog } from "./DataDialog";
export { DeleteAccountDialog } from "./DeleteAccountDialog";
