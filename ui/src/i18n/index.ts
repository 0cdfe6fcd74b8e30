export { I18nProvider, useI18n, type I18n } from "./I18nProvider";
export { LanguageSwitch } from "./LanguageSwitch";
export {
  translations,
  directionOf,
  type Locale,
  type Direction,
  type LanguageTable,
  type TextKey,
  type TemplateTexts,
} from "./translations";
export { LOCALE_STORAGE_KEY } from "./lookup";
