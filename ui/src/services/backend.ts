// The one client of the account and database service, created at start from
// the page's settings before anything is drawn.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import type { ServiceSettings } from "../settings";

export interface ServicesOptions {
  /** Where the session is kept; the browser's localStorage when left out. */
  storage?: {
    getItem(key: string): string | null | Promise<string | null>;
    setItem(key: string, value: string): void | Promise<void>;
    removeItem(key: string): void | Promise<void>;
  };
  /** Renew the session in the background before it expires (on by default). */
  autoRefreshToken?: boolean;
}

// The page never opens a realtime channel, but the client builds its realtime
// part eagerly and needs a WebSocket class for it; Node 20 (the tests) has none.
class NoWebSocket {
  constructor() {
    throw new Error("realtime is not used by this program");
  }
}

let client: SupabaseClient | null = null;
let current: ServiceSettings | null = null;

/** Creates `backendClient` from the settings; called once at start (and by tests). */
export function initServices(settings: ServiceSettings, options: ServicesOptions = {}): void {
  client = createClient(settings.backendUrl, settings.backendPublicKey, {
    auth: {
      persistSession: true,
      autoRefreshToken: options.autoRefreshToken ?? true,
      // The page is never opened from an e-mail link: a URL fragment is not a session.
      detectSessionInUrl: false,
      storage: options.storage,
    },
    realtime: { transport: globalThis.WebSocket ?? (NoWebSocket as unknown as typeof WebSocket) },
  });
  current = settings;
}

/** The single client of the account service. */
export function backendClient(): SupabaseClient {
  if (!client) throw new Error("services are not initialised");
  return client;
}

export function serviceSettings(): ServiceSettings {
  if (!current) throw new Error("services are not initialised");
  return current;
}
