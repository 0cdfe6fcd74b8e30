import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import { directionOf, type Direction, type Locale, type TextKey } from "./translations";
import {
  lookupLut,
  lookupStepType,
  lookupTemplateName,
  lookupTemplatePrompt,
  lookupText,
  lookupTransitionKind,
  readStoredLocale,
  writeStoredLocale,
} from "./lookup";

export interface I18n {
  locale: Locale;
  setLocale: (locale: Locale) => void;
  /** Flat text lookup; typed keys, but any text is accepted and falls back to itself. */
  t: (key: TextKey | (string & {})) => string;
  stepTypeLabel: (type: string) => string;
  lutLabel: (id: string) => string;
  transitionKindLabel: (kind: string) => string;
  templateName: (id: string) => string;
  templatePrompt: (id: string) => string;
  dir: Direction;
}

const I18nContext = createContext<I18n | null>(null);

function localStorageOrNone(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function I18nProvider({ children }: { children?: ReactNode }) {
  // Nothing is written at start: a stored value other than "ar" stays as it is.
  const [locale, setLocaleState] = useState<Locale>(() => readStoredLocale(localStorageOrNone()));

  const setLocale = useCallback((next: Locale) => {
    setLocaleState(next);
    writeStoredLocale(localStorageOrNone(), next);
  }, []);

  const dir = directionOf(locale);

  // Before paint, so the first frame already has the right direction.
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute("lang", locale);
    root.setAttribute("dir", dir);
  }, [locale, dir]);

  const value = useMemo<I18n>(
    () => ({
      locale,
      setLocale,
      t: (key) => lookupText(locale, key),
      stepTypeLabel: (type) => lookupStepType(locale, type),
      lutLabel: (id) => lookupLut(locale, id),
      transitionKindLabel: (kind) => lookupTransitionKind(locale, kind),
      templateName: (id) => lookupTemplateName(locale, id),
      templatePrompt: (id) => lookupTemplatePrompt(locale, id),
      dir,
    }),
    [locale, setLocale, dir],
  );

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18n {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used within I18nProvider");
  return value;
}
