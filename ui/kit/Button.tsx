import type { ComponentPropsWithRef, ReactNode } from "react";
import { Link, type To } from "react-router";
import { Icon, type IconName } from "./Icon";
import "./Button.css";

export type ButtonVariant = "secondary" | "primary" | "ghost" | "danger" | "dangerSolid" | "link";
export type ButtonSize = "normal" | "small";

export interface ButtonProps extends Omit<ComponentPropsWithRef<"button">, "className" | "style"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: IconName;
  /** An icon after the text, such as the chevron of a menu trigger. */
  trailingIcon?: IconName;
}

function buttonLook(variant: ButtonVariant, size: ButtonSize) {
  return { className: "kit-button", "data-variant": variant, "data-size": size };
}

interface FaceProps {
  icon?: IconName;
  trailingIcon?: IconName;
  size: ButtonSize;
  children: ReactNode;
}

function ButtonFace({ icon, trailingIcon, size, children }: FaceProps) {
  const iconSize = size === "small" ? 16 : 18;
  return (
    <>
      {icon && <Icon name={icon} size={iconSize} />}
      {children}
      {trailingIcon && <Icon name={trailingIcon} size={iconSize} />}
    </>
  );
}

/** A text button. The busy state of a form is a disabled button whose text is the busy label. */
export function Button({
  variant = "secondary",
  size = "normal",
  icon,
  trailingIcon,
  type = "button",
  children,
  ...rest
}: ButtonProps) {
  return (
    <button type={type} {...buttonLook(variant, size)} {...rest}>
      <ButtonFace icon={icon} trailingIcon={trailingIcon} size={size}>
        {children}
      </ButtonFace>
    </button>
  );
}

export interface LinkButtonProps extends Omit<
  ComponentPropsWithRef<"a">,
  "className" | "style" | "href"
> {
  to: To;
  replace?: boolean;
  state?: unknown;
  variant?: Exclude<ButtonVariant, "link">;
  size?: ButtonSize;
  icon?: IconName;
}

/** A navigation link drawn as a button. */
export function LinkButton({
  to,
  replace,
  state,
  variant = "secondary",
  size = "normal",
  icon,
  children,
  ...rest
}: LinkButtonProps) {
  return (
    <Link to={to} replace={replace} state={state} {...buttonLook(variant, size)} {...rest}>
      <ButtonFace icon={icon} size={size}>
        {children}
      </ButtonFace>
    </Link>
  );
}

export type IconButtonSize = "normal" | "compact" | "tiny";

const iconSizes: Record<IconButtonSize, number> = { normal: 20, compact: 18, tiny: 14 };

interface IconLookOptions {
  size?: IconButtonSize;
  filled?: boolean;
  danger?: boolean;
  dangerWhenPressed?: boolean;
}

function iconLook({ size = "normal", filled, danger, dangerWhenPressed }: IconLookOptions) {
  return {
    className: "kit-icon-button",
    "data-size": size,
    "data-filled": filled ? "" : undefined,
    "data-danger": danger ? "" : undefined,
    "data-danger-when-pressed": dangerWhenPressed ? "" : undefined,
  };
}

export interface IconButtonProps
  extends
    Omit<ComponentPropsWithRef<"button">, "className" | "style" | "children">,
    IconLookOptions {
  icon: IconName;
  /** Both the accessible name and the tooltip. */
  label: string;
  /** Announced as pressed and drawn on the pressed surface. */
  pressed?: boolean;
  /** A small dot in the corner, for news that the label also names. */
  dot?: boolean;
}

/** A square button with one icon. */
export function IconButton({
  icon,
  label,
  pressed,
  dot,
  size = "normal",
  filled,
  danger,
  dangerWhenPressed,
  type = "button",
  ...rest
}: IconButtonProps) {
  return (
    <button
      type={type}
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      {...iconLook({ size, filled, danger, dangerWhenPressed })}
      {...rest}
    >
      <Icon name={icon} size={iconSizes[size]} />
      {dot && <span className="kit-icon-button__dot" aria-hidden="true" />}
    </button>
  );
}

export interface IconLinkProps extends Omit<
  ComponentPropsWithRef<"a">,
  "className" | "style" | "href" | "children"
> {
  to: To;
  icon: IconName;
  label: string;
  replace?: boolean;
  state?: unknown;
  size?: IconButtonSize;
}

/** A navigation link drawn as a filled icon button. */
export function IconLink({
  to,
  icon,
  label,
  replace,
  state,
  size = "normal",
  ...rest
}: IconLinkProps) {
  return (
    <Link
      to={to}
      replace={replace}
      state={state}
      aria-label={label}
      title={label}
      {...iconLook({ size, filled: true })}
      {...rest}
    >
      <Icon name={icon} size={iconSizes[size]} />
    </Link>
  );
}
