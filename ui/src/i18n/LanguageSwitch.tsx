import { useI18n } from "./I18nProvider";
import type { Locale } from "./translations";
import { languageSwitchButtonStyle, languageSwitchStyle } from "../theme/styles";

// Fixed captions, the same in both languages, always in this order.
const OPTIONS: ReadonlyArray<{ code: Locale; caption: string }> = [
  { code: "en", caption: "EN" },
  { code: "ar", caption: "عربي" },
];

/** The header's language switch. */
export function LanguageSwitch() {
  const { locale, setLocale } = useI18n();
  return (
    <div role="group" aria-label="Language" style={languageSwitchStyle}>
      {OPTIONS.map(({ code, caption }) => (
        <button
          key={code}
          type="button"
          lang={code}
          aria-pressed={locale === code}
          data-locale={code}
          onClick={() => setLocale(code)}
          style={languageSwitchButtonStyle(locale === code)}
        >
          {caption}
        </button>
      ))}
    </div>
  );
}
