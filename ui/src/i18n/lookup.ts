// Pure lookups over the language tables. Each one falls back along a fixed
// chain and never fails: a missing entry ends at the key itself (or at the
// empty text for a template prompt, so a command box is never filled with an id).
import { translations, type LanguageTable, type Locale } from "./translations";

type Tables = Readonly<Record<Locale, Readonly<LanguageTable>>>;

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

export function lookupText(locale: Locale, key: string, tables: Tables = translations): string {
  return text(entry(tables[locale], key)) ?? text(entry(tables.en, key)) ?? key;
}

export function lookupStepType(
  locale: Locale,
  type: string,
  tables: Tables = translations,
): string {
  return text(entry(tables[locale].stepTypes, type)) ?? type;
}

export function lookupLut(locale: Locale, id: string, tables: Tables = translations): string {
  return text(entry(tables[locale].luts, id)) ?? text(entry(tables.en.luts, id)) ?? id;
}

export function lookupTransitionKind(
  locale: Locale,
  kind: string,
  tables: Tables = translations,
): string {
  return (
    text(entry(tables[locale].transitionKinds, kind)) ??
    text(entry(tables.en.transitionKinds, kind)) ??
    kind
  );
}

function templateField(
  tables: Tables,
  locale: Locale,
  id: string,
  field: "name" | "prompt",
): string | undefined {
  const record = entry(tables[locale].templates, id);
  return record && typeof record === "object" ? text(entry(record, field)) : undefined;
}

export function lookupTemplateName(locale: Locale, id: string, tables: Tables = translations) {
  return templateField(tables, locale, id, "name") ?? templateField(tables, "en", id, "name") ?? id;
}

export function lookupTemplatePrompt(locale: Locale, id: string, tables: Tables = translations) {
  return (
    templateField(tables, locale, id, "prompt") ?? templateField(tables, "en", id, "prompt") ?? ""
  );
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
