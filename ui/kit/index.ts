// The UI kit: every screen is built from these controls and layouts. Each control brings its
// own style sheet; the page loads base.css (tokens, fonts, global rules) before them.
export { Icon, SpeakingIcon, iconNames, type IconName, type IconProps } from "./Icon";
export {
  Button,
  IconButton,
  LinkButton,
  IconLink,
  type ButtonProps,
  type ButtonVariant,
  type ButtonSize,
  type IconButtonProps,
  type IconButtonSize,
  type LinkButtonProps,
  type IconLinkProps,
} from "./Button";
export { Keycap, KeycapButton, type KeycapButtonProps } from "./Keycap";
export {
  TextField,
  SelectField,
  type TextFieldProps,
  type SelectFieldProps,
  type SelectOption,
} from "./Field";
export {
  RadioGroup,
  SegmentedControl,
  type ChoiceOption,
  type ChoiceGroupProps,
} from "./ChoiceGroup";
export { FileButton, type FileButtonProps } from "./FileButton";
export { SwitchRow, type SwitchRowProps } from "./SwitchRow";
export { AlertLine } from "./AlertLine";
export { Form, FormActions, FormLine, type FormProps } from "./Form";
export { Dialog, ConfirmDialog, type DialogProps, type ConfirmDialogProps } from "./Dialog";
export {
  Menu,
  placeMenu,
  menuWindowMargin,
  type MenuProps,
  type MenuEntry,
  type MenuActionItem,
  type MenuRadioOption,
  type MenuPlacement,
  type MenuTriggerProps,
} from "./Menu";
export {
  Avatar,
  ChannelTile,
  avatarColor,
  avatarColors,
  initials,
  type AvatarProps,
  type AvatarSurface,
  type ChannelTileProps,
} from "./Avatar";
export { RowList, Row, LinkRow, type RowListProps, type RowProps, type LinkRowProps } from "./Rows";
export { CountBadge, badgeText, type CountBadgeProps } from "./Badge";
export { ListHeading, type ListHeadingProps } from "./ListHeading";
export { EmptyState, type EmptyStateProps } from "./EmptyState";
export { ViewHeader, type ViewHeaderProps } from "./ViewHeader";
export { AuthLayout, type AuthLayoutProps } from "./AuthLayout";
export { VisuallyHidden } from "./VisuallyHidden";
export { ShellContext, useShell, type ShellContextValue } from "./shell";
export {
  startTheme,
  chooseTheme,
  themeChoice,
  appliedTheme,
  subscribeTheme,
  useThemeChoice,
  readSavedTheme,
  resolveTheme,
  themeChoices,
  type ThemeChoice,
  type AppliedTheme,
} from "./theme";
// The dismissal behaviour, for the shell's own layers (drawer, side panel).
export { useDismiss, type DismissProps } from "./internal/useDismiss";
