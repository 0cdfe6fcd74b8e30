// How the service addresses reach the page. Build-time defaults point at the
// local crovin-server and can be changed when building (VITE_CROVIN_*); the host
// passes values from its environment (CROVIN_BACKEND_URL, CROVIN_BACKEND_PUBLIC_KEY,
// CROVIN_API_BASE_URL) as window.__CROVIN__.settings, which win at run time, so
// no rebuild is needed to point an installed app elsewhere.
import type { HostSettings } from "./bridge/types";

export interface ServiceSettings {
  /** Base address of the account and database service (auth/v1/, rest/v1/ lie under it). */
  backendUrl: string;
  /** The service's public key, sent with every request to it. */
  backendPublicKey: string;
  /** Base address of the AI command and transcription service, without a trailing slash. */
  apiBaseUrl: string;
}

export type SettingsResult = { ok: true; settings: ServiceSettings } | { ok: false; error: string };

export const DEFAULT_SETTINGS: Readonly<ServiceSettings> = {
  backendUrl: "http://127.0.0.1:54321",
  backendPublicKey: "crovin-local-dev-key",
  apiBaseUrl: "http://127.0.0.1:54321",
};

function isHttpUrl(value: string): boolean {
  if (!/^https?:/i.test(value)) return false;
  try {
    new URL(value);
    return true;
  } catch {
    return false;
  }
}

function describe(value: unknown): string {
  return typeof value === "string" ? JSON.stringify(value) : String(value);
}

/**
 * Merges the layers (later ones win for each key they set) and checks the
 * result. Both URLs must be absolute http(s) URLs and the key non-empty;
 * anything else stops the start with the returned message.
 */
export function resolveSettings(...layers: ReadonlyArray<unknown>): SettingsResult {
  const merged: Record<keyof ServiceSettings, unknown> = {
    backendUrl: undefined,
    backendPublicKey: undefined,
    apiBaseUrl: undefined,
  };
  for (const layer of layers) {
    if (layer === undefined || layer === null) continue;
    if (typeof layer !== "object") return { ok: false, error: "settings are not a record" };
    for (const key of Object.keys(merged) as (keyof ServiceSettings)[]) {
      const value = (layer as Record<string, unknown>)[key];
      if (value !== undefined) merged[key] = value;
    }
  }
  for (const key of ["backendUrl", "apiBaseUrl"] as const) {
    const value = merged[key];
    if (value === undefined || value === null || value === "")
      return { ok: false, error: `${key} is missing` };
    if (typeof value !== "string" || !isHttpUrl(value))
      return { ok: false, error: `${key} ${describe(value)} is not an http or https URL` };
  }
  const key = merged.backendPublicKey;
  if (key === undefined || key === null || key === "")
    return { ok: false, error: "backendPublicKey is missing" };
  if (typeof key !== "string") return { ok: false, error: "backendPublicKey is not text" };
  return {
    ok: true,
    settings: {
      backendUrl: merged.backendUrl as string,
      backendPublicKey: key,
      // Request paths are appended to it, so a trailing slash would double.
      apiBaseUrl: (merged.apiBaseUrl as string).replace(/\/+$/, ""),
    },
  };
}

/** Build-time values: the defaults, or what VITE_CROVIN_* said when the page was built. */
export function buildTimeSettings(): Partial<ServiceSettings> {
  const env = import.meta.env;
  return {
    backendUrl: env.VITE_CROVIN_BACKEND_URL || DEFAULT_SETTINGS.backendUrl,
    backendPublicKey: env.VITE_CROVIN_BACKEND_PUBLIC_KEY || DEFAULT_SETTINGS.backendPublicKey,
    apiBaseUrl: env.VITE_CROVIN_API_BASE_URL || DEFAULT_SETTINGS.apiBaseUrl,
  };
}

/**
 * The local service accepts only its own user's key, which the host reads from the service's
 * data folder. It replaces the built-in key only while the page talks to the local service
 * with that built-in key; a key given to the host still wins.
 */
export function localServiceKeyLayer(
  build: Partial<ServiceSettings>,
  host: HostSettings | undefined,
): Partial<ServiceSettings> | undefined {
  const key = host?.localServiceKey;
  if (typeof key !== "string" || key === "") return undefined;
  const url = host?.backendUrl ?? build.backendUrl;
  if (url !== DEFAULT_SETTINGS.backendUrl) return undefined;
  if (build.backendPublicKey !== DEFAULT_SETTINGS.backendPublicKey) return undefined;
  return { backendPublicKey: key };
}

/** The page's settings: build-time values overridden by the host's. */
export function readSettings(host: { settings?: HostSettings } | undefined): SettingsResult {
  const build = buildTimeSettings();
  return resolveSettings(build, localServiceKeyLayer(build, host?.settings), host?.settings);
}
