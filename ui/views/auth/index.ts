export { SignInScreen } from "./SignInScreen";
export { RegisterScreen } from "./RegisterScreen";
export { ForgotPasswordScreen } from "./ForgotPasswordScreen";
export { NewPasswordScreen } from "./NewPasswordScreen";
export { ConfirmEmailScreen } from "./ConfirmEmailScreen";
