// The one client of the account and database service, created at start from
// the page's settings before anything is drawn.
//
// It is supabase-js's auth client, wired the way supabase-js wires it (same
// storage key, apikey and bearer headers), plus the one database read the
// program makes, sent the way supabase-js's REST client sends it. The full
// createClient also bundles realtime, storage, functions and query-builder
// code that this program never calls, which would cost about a sixth of the
// page's whole download budget.
import { GoTrueClient, type SupportedStorage } from "@supabase/auth-js";
import type { ServiceSettings } from "../settings";

export interface ServicesOptions {
  /** Where the session is kept; the browser's localStorage when left out. */
  storage?: SupportedStorage;
  /** Renew the session in the background before it expires (on by default). */
  autoRefreshToken?: boolean;
}

export interface BackendClient {
  /** Sign-in, sign-up, sign-out, the session and its changes (Supabase Auth under auth/v1/). */
  auth: GoTrueClient;
  /**
   * A read from the database query interface (Supabase REST): GET of `path`
   * under rest/v1/, with the public key and the user's access token (the
   * public key when signed out), asked for at the moment of the call.
   */
  restGet(path: string): Promise<Response>;
  /** A write to the same interface: `method` with a JSON body, the same headers as restGet. */
  restSend(
    method: "POST" | "PATCH",
    path: string,
    body: unknown,
    prefer?: string,
  ): Promise<Response>;
}

let client: BackendClient | null = null;
let current: ServiceSettings | null = null;

/** supabase-js's key for the stored session, so a session kept by either is found by both. */
export function sessionStorageKey(backendUrl: string): string {
  return `sb-${new URL(backendUrl).hostname.split(".")[0]}-auth-token`;
}

/** Creates `backendClient` from the settings; called once at start (and by tests). */
export function initServices(settings: ServiceSettings, options: ServicesOptions = {}): void {
  const { backendUrl, backendPublicKey: key } = settings;
  const base = backendUrl.endsWith("/") ? backendUrl : `${backendUrl}/`;
  const auth = new GoTrueClient({
    url: new URL("auth/v1", base).href,
    headers: { Authorization: `Bearer ${key}`, apikey: key },
    storageKey: sessionStorageKey(backendUrl),
    storage: options.storage,
    persistSession: true,
    autoRefreshToken: options.autoRefreshToken ?? true,
    // The page is never opened from an e-mail link: a URL fragment is not a session.
    detectSessionInUrl: false,
    flowType: "implicit",
  });
  const restBase = new URL("rest/v1/", base).href;
  const rest = async (
    method: string,
    path: string,
    extra: Record<string, string>,
    body?: string,
  ) => {
    const { data } = await auth.getSession();
    return fetch(new URL(path, restBase), {
      method,
      headers: {
        apikey: key,
        Authorization: `Bearer ${data.session?.access_token ?? key}`,
        Accept: "application/json",
        ...extra,
      },
      body,
    });
  };
  const restGet = (path: string) => rest("GET", path, {});
  const restSend = (method: "POST" | "PATCH", path: string, body: unknown, prefer?: string) =>
    rest(
      method,
      path,
      { "Content-Type": "application/json", ...(prefer ? { Prefer: prefer } : {}) },
      JSON.stringify(body),
    );
  client = { auth, restGet, restSend };
  current = settings;
}

/** The single client of the account service. */
export function backendClient(): BackendClient {
  if (!client) throw new Error("services are not initialised");
  return client;
}

export function serviceSettings(): ServiceSettings {
  if (!current) throw new Error("services are not initialised");
  return current;
}
