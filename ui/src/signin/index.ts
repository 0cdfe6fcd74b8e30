export { SignInView, type SignInActions } from "./SignInView";
export { useSignInForm, type SignInForm, type AuthMode } from "./useSignInForm";
