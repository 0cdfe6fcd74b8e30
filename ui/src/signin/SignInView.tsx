// The sign-in view: sign in or create an account. The form's own rules (filled
// boxes, a well-formed address, a password of at least 6 characters) are the
// browser's built-in checks, so their hints are the platform's.
import type { CSSProperties, FormEvent } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { signInUser, signUpUser, type AuthOutcome } from "../services/session";
import { cardStyle, inputStyle, primaryButtonStyle, secondaryButtonStyle } from "../theme/styles";
import { useSignInForm, type SignInForm } from "./useSignInForm";

export interface SignInActions {
  signIn: (email: string, password: string) => Promise<AuthOutcome>;
  signUp: (email: string, password: string, fullName: string) => Promise<AuthOutcome>;
}

const defaultActions: SignInActions = { signIn: signInUser, signUp: signUpUser };

const viewStyle: CSSProperties = {
  minHeight: "100%",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  padding: 16,
};

const formStyle: CSSProperties = {
  ...cardStyle,
  marginBottom: 0,
  width: "100%",
  maxWidth: 320,
  padding: 28,
  display: "flex",
  flexDirection: "column",
  gap: 12,
};

const headingStyle: CSSProperties = {
  fontSize: 22,
  fontWeight: 500,
  textAlign: "center",
  margin: 0,
};

const subtitleStyle: CSSProperties = {
  fontSize: 13,
  color: "var(--qz-text-muted)",
  textAlign: "center",
  margin: "0 0 4px",
};

const errorStyle: CSSProperties = {
  fontSize: 12.5,
  color: "var(--qz-danger)",
  margin: 0,
};

const modeSwitchStyle: CSSProperties = {
  ...secondaryButtonStyle,
  border: "none",
  width: "100%",
};

/**
 * Shown whenever there is no session. Pass `form` to keep the typed values in
 * the main component; `actions` replaces the account calls in tests.
 */
export function SignInView({
  form: ownedForm,
  actions = defaultActions,
}: {
  form?: SignInForm;
  actions?: SignInActions;
}) {
  const localForm = useSignInForm();
  const form = ownedForm ?? localForm;
  const { t } = useI18n();
  const signup = form.authMode === "signup";

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (form.authBusy) return;
    form.setAuthError(null);
    form.setAuthBusy(true);
    try {
      const outcome = signup
        ? await actions.signUp(form.email, form.password, form.fullName)
        : await actions.signIn(form.email, form.password);
      if (!outcome.ok) form.setAuthError(outcome.error);
    } finally {
      form.setAuthBusy(false);
    }
  }

  return (
    <div style={viewStyle}>
      <form style={formStyle} onSubmit={submit} aria-busy={form.authBusy}>
        <h1 style={headingStyle}>{signup ? t("createAccount") : t("signIn")}</h1>
        <p style={subtitleStyle}>{t("authSubtitle")}</p>
        {signup && (
          <input
            name="fullName"
            type="text"
            required
            dir="auto"
            autoComplete="name"
            placeholder={t("yourName")}
            aria-label={t("yourName")}
            value={form.fullName}
            onChange={(e) => form.setFullName(e.target.value)}
            style={inputStyle}
          />
        )}
        <input
          name="email"
          type="email"
          required
          dir="auto"
          autoComplete="email"
          placeholder={t("emailPh")}
          aria-label="email"
          value={form.email}
          onChange={(e) => form.setEmail(e.target.value)}
          style={inputStyle}
        />
        <input
          name="password"
          type="password"
          required
          minLength={6}
          dir="auto"
          autoComplete={signup ? "new-password" : "current-password"}
          placeholder={t("passwordPh")}
          aria-label="password"
          value={form.password}
          onChange={(e) => form.setPassword(e.target.value)}
          style={inputStyle}
        />
        {form.authError !== null && (
          <p role="alert" dir="auto" style={errorStyle}>
            {form.authError}
          </p>
        )}
        <button
          type="submit"
          disabled={form.authBusy}
          style={{ ...primaryButtonStyle, width: "100%", opacity: form.authBusy ? 0.7 : 1 }}
        >
          {form.authBusy ? t("working") : signup ? t("createAccountCta") : t("signIn")}
        </button>
        <button
          type="button"
          onClick={() => form.setAuthMode(signup ? "signin" : "signup")}
          style={modeSwitchStyle}
        >
          {signup ? t("switchToSignin") : t("switchToSignup")}
        </button>
      </form>
    </div>
  );
}
