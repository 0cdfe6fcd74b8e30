// The one client of the account and database service, created at start from
// the page's settings before anything is drawn.
//
// It is put together from the two parts of supabase-js the page uses, its auth
// client and its REST client, wired the way supabase-js wires them (same
// storage key, apikey and bearer headers, the session's token on REST calls).
// The full createClient also bundles realtime, storage and functions clients
// that this program never calls, which would cost about a fifth of the page's
// whole download budget.
import { GoTrueClient, type SupportedStorage } from "@supabase/auth-js";
import { PostgrestClient } from "@supabase/postgrest-js";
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
  /** A query of one table (Supabase REST under rest/v1/). */
  from: PostgrestClient["from"];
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
  // Database queries carry the public key, and the user's access token when
  // signed in (the public key otherwise), asked for at the moment of the call.
  const fetchWithAuth: typeof fetch = async (input, init) => {
    const { data } = await auth.getSession();
    const headers = new Headers(init?.headers);
    if (!headers.has("apikey")) headers.set("apikey", key);
    if (!headers.has("Authorization"))
      headers.set("Authorization", `Bearer ${data.session?.access_token ?? key}`);
    return fetch(input, { ...init, headers });
  };
  const rest = new PostgrestClient(new URL("rest/v1", base).href, { fetch: fetchWithAuth });
  client = { auth, from: (relation: string) => rest.from(relation) } as BackendClient;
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
