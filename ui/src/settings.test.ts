import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS, readSettings, resolveSettings } from "./settings";

describe("service settings", () => {
  it("defaults to the local service", () => {
    expect(resolveSettings(DEFAULT_SETTINGS)).toEqual({
      ok: true,
      settings: {
        backendUrl: "http://127.0.0.1:54321",
        backendPublicKey: "crovin-local-dev-key",
        apiBaseUrl: "http://127.0.0.1:54321",
      },
    });
  });

  it("lets the host's values win key by key", () => {
    const result = resolveSettings(DEFAULT_SETTINGS, {
      backendUrl: "HTTPS://accounts.example.com",
      apiBaseUrl: "https://api.example.com/",
    });
    expect(result).toEqual({
      ok: true,
      settings: {
        backendUrl: "HTTPS://accounts.example.com",
        backendPublicKey: "crovin-local-dev-key",
        apiBaseUrl: "https://api.example.com",
      },
    });
  });

  it.each([
    [{ backendUrl: "" }, "backendUrl is missing"],
    [
      { backendUrl: "ftp://x.example.com" },
      'backendUrl "ftp://x.example.com" is not an http or https URL',
    ],
    [{ backendUrl: "127.0.0.1:54321" }, 'backendUrl "127.0.0.1:54321" is not an http or https URL'],
    [{ backendUrl: "http://" }, 'backendUrl "http://" is not an http or https URL'],
    [
      { backendUrl: "http://exa mple.com" },
      'backendUrl "http://exa mple.com" is not an http or https URL',
    ],
    [{ backendUrl: 42 }, "backendUrl 42 is not an http or https URL"],
    [
      { apiBaseUrl: "javascript:alert(1)" },
      'apiBaseUrl "javascript:alert(1)" is not an http or https URL',
    ],
    [{ backendPublicKey: "" }, "backendPublicKey is missing"],
    [{ backendPublicKey: 7 }, "backendPublicKey is not text"],
  ])("refuses %j", (override, error) => {
    expect(resolveSettings(DEFAULT_SETTINGS, override)).toEqual({ ok: false, error });
  });

  it.each([
    ["the local service's own key", { localServiceKey: "K" }, "K"],
    ["a key given to the host", { localServiceKey: "K", backendPublicKey: "E" }, "E"],
    [
      "another service",
      { localServiceKey: "K", backendUrl: "https://x.example.com" },
      "crovin-local-dev-key",
    ],
    ["no key file", {}, "crovin-local-dev-key"],
  ])("uses %s as the key", (_, host, key) => {
    const result = readSettings({ settings: host });
    expect(result.ok && result.settings.backendPublicKey).toBe(key);
  });

  it("refuses when nothing gives a value", () => {
    expect(resolveSettings({ apiBaseUrl: "http://a" })).toEqual({
      ok: false,
      error: "backendUrl is missing",
    });
    expect(resolveSettings(DEFAULT_SETTINGS, "http://a")).toEqual({
      ok: false,
      error: "settings are not a record",
    });
  });
});
