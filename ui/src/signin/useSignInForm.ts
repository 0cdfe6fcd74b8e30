import { useCallback, useState } from "react";

export type AuthMode = "signin" | "signup";

/** The sign-in form's state; the main component may own it so it outlives the view. */
export interface SignInForm {
  authMode: AuthMode;
  setAuthMode: (mode: AuthMode) => void;
  fullName: string;
  setFullName: (value: string) => void;
  email: string;
  setEmail: (value: string) => void;
  password: string;
  setPassword: (value: string) => void;
  authError: string | null;
  setAuthError: (value: string | null) => void;
  authBusy: boolean;
  setAuthBusy: (value: boolean) => void;
  /** Empties every field and message, back to signing in. */
  reset: () => void;
}

export function useSignInForm(): SignInForm {
  const [authMode, setAuthMode] = useState<AuthMode>("signin");
  const [fullName, setFullName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [authError, setAuthError] = useState<string | null>(null);
  const [authBusy, setAuthBusy] = useState(false);
  const reset = useCallback(() => {
    setAuthMode("signin");
    setFullName("");
    setEmail("");
    setPassword("");
    setAuthError(null);
  }, []);
  return {
    authMode,
    setAuthMode,
    fullName,
    setFullName,
    email,
    setEmail,
    password,
    setPassword,
    authError,
    setAuthError,
    authBusy,
    setAuthBusy,
    reset,
  };
}
