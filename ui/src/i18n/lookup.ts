// Pure lookups over the language tables. Each one falls back along a fixed
// chain and never fails: a missing entry ends at the key itself (or at the
// empty text for a template prompt, so a command box is never filled with an id).
import { translations, type Locale } from "./translations";

const STORAGE_KEY = "crovin-desktop-locale";
export const LOCALE_STORAGE_KEY = STORAGE_KEY;

function entry(table: object, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(table, key)
    ? (table as Record<string, unknown>)[key]
    : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

export function lookupText(locale: Locale, key: string): string {
  return text(entry(translations[locale], key)) ?? text(entry(translations.en, key)) ?? key;
}

export function lookupStepType(locale: Locale, type: string): string {
  return text(entry(translations[locale].stepTypes, type)) ?? type;
}

export function lookupLut(locale: Locale, id: string): string {
  return text(entry(translations[locale].luts, id)) ?? text(entry(translations.en.luts, id)) ?? id;
}

export function lookupTransitionKind(locale: Locale, kind: string): string {
  return (
    text(entry(translations[locale].transitionKinds, kind)) ??
    text(entry(translations.en.transitionKinds, kind)) ??
    kind
  );
}

function templateField(locale: Locale, id: string, field: "name" | "prompt"): string | undefined {
  const record = entry(translations[locale].templates, id);
  return record && typeof record === "object" ? text(entry(record, field)) : undefined;
}

export function lookupTemplateName(locale: Locale, id: string): string {
  return templateField(locale, id, "name") ?? templateField("en", id, "name") ?? id;
}

export function lookupTemplatePrompt(locale: Locale, id: string): string {
  return templateField(locale, id, "prompt") ?? templateField("en", id, "prompt") ?? "";
}

/** The stored choice: exactly "ar" gives Arabic, anything else (or nothing) English. */
export function localeFromStored(value: string | null | undefined): Locale {
  return value === "ar" ? "ar" : "en";
}

/** Reads the persisted language; storage that cannot be read counts as no value. */
export function readStoredLocale(storage: Pick<Storage, "getItem"> | undefined): Locale {
  try {
    return localeFromStored(storage?.getItem(STORAGE_KEY));
  } catch {
    return "en";
  }
}

export function writeStoredLocale(storage: Pick<Storage, "setItem"> | undefined, locale: Locale) {
  try {
    storage?.setItem(STORAGE_KEY, locale);
  } catch {
    // A storage that refuses writes (private mode, quota) only loses the choice for next time.
  }
}
