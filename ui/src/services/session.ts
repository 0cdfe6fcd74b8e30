// The account session: sign-in, sign-up, sign-out and the session source the
// main screen follows. Failures come back as the service's or the transport's
// own message text.
import type { Session } from "@supabase/auth-js";
import { backendClient } from "./backend";

export type { Session };

/** Success, or a failure carrying one text. */
export type AuthOutcome = { ok: true } | { ok: false; error: string };

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** Signs in with the e-mail and password as typed. */
export async function signInUser(email: string, password: string): Promise<AuthOutcome> {
  try {
    const { error } = await backendClient().auth.signInWithPassword({ email, password });
    return error ? { ok: false, error: error.message } : { ok: true };
  } catch (failure) {
    return { ok: false, error: messageOf(failure) };
  }
}

/**
 * Creates an account carrying the user's full name. When the service signs the
 * user in at once the session becomes current; when it waits for the address to
 * be confirmed there is no session and no failure.
 */
export async function signUpUser(
  email: string,
  password: string,
  fullName: string,
): Promise<AuthOutcome> {
  try {
    const { error } = await backendClient().auth.signUp({
      email,
      password,
      options: { data: { full_name: fullName } },
    });
    return error ? { ok: false, error: error.message } : { ok: true };
  } catch (failure) {
    return { ok: false, error: messageOf(failure) };
  }
}

/**
 * Ends the session everywhere. The stored session goes when the service accepts
 * or answers 401/403/404 (the token is dead anyway); any other failure, the
 * service unreachable included, keeps it. Nothing is reported.
 */
export async function signOutUser(): Promise<void> {
  try {
    await backendClient().auth.signOut({ scope: "global" });
  } catch {
    // The session stays in place; the user simply remains signed in.
  }
}

/** The current session, renewed first when its access token has expired; null when none. */
export async function currentSession(): Promise<Session | null> {
  const { data } = await backendClient().auth.getSession();
  return data.session;
}

/**
 * Follows the session: the listener is called once right after subscribing
 * with the current session (or null), then on every sign-in, sign-out and
 * renewal. Returns the function that ends the subscription.
 */
export function subscribeSession(listener: (session: Session | null) => void): () => void {
  // The client may announce the same session twice at start (once while it
  // loads the stored session, once as the initial answer) and again when a
  // window regains focus; the listener hears only real changes.
  let delivered = false;
  let lastToken: string | null = null;
  const { data } = backendClient().auth.onAuthStateChange((_event, session) => {
    const token = session?.access_token ?? null;
    if (delivered && token === lastToken) return;
    delivered = true;
    lastToken = token;
    listener(session);
  });
  return () => data.subscription.unsubscribe();
}
