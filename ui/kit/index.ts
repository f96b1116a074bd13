// The UI kit: every screen is built from these controls and layouts.
export { Icon, SpeakingIcon, iconNames, type IconName, type IconProps } from "./Icon";
export {
  Button,
  IconButton,
  LinkButton,
  IconLink,
  Keycap,
  KeycapButton,
  type ButtonProps,
  type ButtonVariant,
  type ButtonSize,
  type IconButtonProps,
  type IconButtonSize,
  type LinkButtonProps,
  type IconLinkProps,
  type KeycapButtonProps,
} from "./Button";
export {
  TextField,
  SelectField,
  RadioGroup,
  SegmentedControl,
  SwitchRow,
  type SwitchRowProps,
  type TextFieldProps,
  type SelectFieldProps,
  type SelectOption,
  type ChoiceOption,
  type ChoiceGroupProps,
} from "./Field";
export {
  Dialog,
  ConfirmDialog,
  AlertLine,
  type DialogProps,
  type ConfirmDialogProps,
} from "./Dialog";
export {
  AuthLayout,
  ViewHeader,
  EmptyState,
  ListHeading,
  CountBadge,
  VisuallyHidden,
  badgeText,
  type AuthLayoutProps,
  type ViewHeaderProps,
  type EmptyStateProps,
  type ListHeadingProps,
  type CountBadgeProps,
} from "./Layout";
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
