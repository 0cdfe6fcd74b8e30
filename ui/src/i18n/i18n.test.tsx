// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { I18nProvider, useI18n } from "./I18nProvider";
import { LanguageSwitch } from "./LanguageSwitch";
import {
  lookupLut,
  lookupStepType,
  lookupTemplateName,
  lookupTemplatePrompt,
  lookupText,
  lookupTransitionKind,
  localeFromStored,
} from "./lookup";
import { translations, type LanguageTable } from "./translations";

function keyShape(value: unknown): unknown {
  if (typeof value === "string") return "text";
  return Object.entries(value as object).map(([k, v]) => [k, keyShape(v)]);
}

function allTexts(value: unknown): string[] {
  return typeof value === "string" ? [value] : Object.values(value as object).flatMap(allTexts);
}

describe("language tables", () => {
  it("hold the same keys in the same order in both languages", () => {
    expect(keyShape(translations.ar)).toEqual(keyShape(translations.en));
  });

  it("have 72 flat texts (52, four failure hints and 16 for keeping the edit) and the four nested tables", () => {
    const en = translations.en;
    expect(Object.values(en).filter((v) => typeof v === "string")).toHaveLength(72);
    expect(Object.keys(en.stepTypes)).toEqual([
      "keep",
      "cut",
      "zoom",
      "caption",
      "grade",
      "transition",
    ]);
    expect(Object.keys(en.luts)).toEqual([
      "cinematic",
      "vintage",
      "vibrant",
      "noir",
      "warm",
      "cool",
    ]);
    expect(Object.keys(en.transitionKinds)).toEqual(["crossfade", "wipe", "slide"]);
    expect(Object.keys(en.templates)).toEqual([
      "story_vlog",
      "cinematic_trailer",
      "clean_short",
      "podcast_longform",
    ]);
  });

  it("have no empty text and no placeholders", () => {
    for (const value of [...allTexts(translations.en), ...allTexts(translations.ar)]) {
      expect(value.trim()).not.toBe("");
      expect(value).not.toMatch(/\{\{|\{\w+\}|%s/);
    }
  });

  it("use a sample address on the reserved example domain in both languages", () => {
    expect(translations.en.emailPh).toMatch(/^[^@\s]+@example\.(com|org|net)$/);
    expect(translations.ar.emailPh).toBe(translations.en.emailPh);
  });

  it("point the exported arrow with the reading direction", () => {
    expect(translations.en.exported.endsWith("→")).toBe(true);
    expect(translations.ar.exported.endsWith("←")).toBe(true);
  });

  it("cannot be changed at run time", () => {
    expect(Object.isFrozen(translations)).toBe(true);
  });
});

describe("lookups", () => {
  // A table with holes, to walk every step of each fallback chain.
  const holey = {
    en: translations.en,
    ar: {
      ...translations.ar,
      signIn: undefined,
      stepTypes: { keep: "إبقاء" },
      luts: { noir: "أبيض وأسود" },
      transitionKinds: { wipe: "مسح" },
      templates: { clean_short: { name: "شورت توضيحي نظيف" } },
    } as unknown as LanguageTable,
  };

  it.each([
    ["t: current table", () => lookupText("ar", "cancel", holey), "إلغاء"],
    ["t: English entry", () => lookupText("ar", "signIn", holey), "Sign in"],
    ["t: the key itself", () => lookupText("ar", "noSuchKey", holey), "noSuchKey"],
    ["stepType: current", () => lookupStepType("ar", "keep", holey), "إبقاء"],
    ["stepType: no English step", () => lookupStepType("ar", "cut", holey), "cut"],
    ["stepType: the type itself", () => lookupStepType("en", "blur"), "blur"],
    ["lut: current", () => lookupLut("ar", "noir", holey), "أبيض وأسود"],
    ["lut: English", () => lookupLut("ar", "warm", holey), "Warm"],
    ["lut: the id", () => lookupLut("ar", "sepia", holey), "sepia"],
    ["kind: current", () => lookupTransitionKind("ar", "wipe", holey), "مسح"],
    ["kind: English", () => lookupTransitionKind("ar", "slide", holey), "Slide"],
    ["kind: the kind", () => lookupTransitionKind("en", "zoom_blur"), "zoom_blur"],
    ["name: current", () => lookupTemplateName("ar", "clean_short", holey), "شورت توضيحي نظيف"],
    ["name: English", () => lookupTemplateName("ar", "story_vlog", holey), "Fast-Paced Story Vlog"],
    ["name: the id", () => lookupTemplateName("ar", "no_such", holey), "no_such"],
    [
      "prompt: English when the current lacks it",
      () => lookupTemplatePrompt("ar", "clean_short", holey),
      translations.en.templates.clean_short.prompt,
    ],
    ["prompt: empty, not the id", () => lookupTemplatePrompt("ar", "no_such", holey), ""],
    ["inherited names are not entries", () => lookupText("en", "toString"), "toString"],
    ["inherited names are not templates", () => lookupTemplatePrompt("en", "constructor"), ""],
  ])("%s", (_name, lookup, expected) => {
    expect(lookup()).toBe(expected);
  });

  it.each([
    ["ar", "ar"],
    ["en", "en"],
    ["AR", "en"],
    ["fr", "en"],
    [" ar", "en"],
    ["", "en"],
    [null, "en"],
  ] as const)("stored %j starts in %s", (stored, locale) => {
    expect(localeFromStored(stored)).toBe(locale);
  });
});

describe("I18nProvider", () => {
  const wrapper = ({ children }: { children?: ReactNode }) => (
    <I18nProvider>{children}</I18nProvider>
  );

  beforeEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute("lang");
    document.documentElement.removeAttribute("dir");
  });
  afterEach(cleanup);

  it.each([
    ["ar", "ar", "rtl"],
    ["AR", "en", "ltr"],
    ["fr", "en", "ltr"],
    [null, "en", "ltr"],
  ] as const)("stored %j gives %s, %s, and writes nothing", (stored, locale, dir) => {
    if (stored !== null) localStorage.setItem("crovin-desktop-locale", stored);
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.locale).toBe(locale);
    expect(result.current.dir).toBe(dir);
    expect(document.documentElement.getAttribute("lang")).toBe(locale);
    expect(document.documentElement.getAttribute("dir")).toBe(dir);
    expect(localStorage.getItem("crovin-desktop-locale")).toBe(stored);
  });

  it("switches every lookup and the document at once, and keeps the choice for next time", () => {
    const { result, unmount } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.t("signOut")).toBe("Sign out");
    act(() => result.current.setLocale("ar"));
    expect(result.current.t("signOut")).toBe("تسجيل الخروج");
    expect(result.current.lutLabel("cool")).toBe("بارد");
    expect(result.current.stepTypeLabel("grade")).toBe("تدرّج ألوان");
    expect(result.current.transitionKindLabel("crossfade")).toBe("تلاشي");
    expect(result.current.templateName("podcast_longform")).toBe("بودكاست طويل");
    expect(result.current.templatePrompt("no_such")).toBe("");
    expect(document.documentElement.getAttribute("dir")).toBe("rtl");
    expect(localStorage.getItem("crovin-desktop-locale")).toBe("ar");
    unmount();

    // A restart reads the stored choice.
    const again = renderHook(() => useI18n(), { wrapper });
    expect(again.result.current.locale).toBe("ar");
  });

  it("refuses to be used outside the provider", () => {
    expect(() => renderHook(() => useI18n())).toThrow(
      new Error("useI18n must be used within I18nProvider"),
    );
  });

  it("language switch: fixed captions in fixed order, the current one pressed", () => {
    render(
      <I18nProvider>
        <LanguageSwitch />
      </I18nProvider>,
    );
    const buttons = () => screen.getAllByRole("button");
    expect(buttons().map((b) => b.textContent)).toEqual(["EN", "عربي"]);
    expect(buttons().map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "false"]);
    fireEvent.click(buttons()[1]);
    expect(buttons().map((b) => b.textContent)).toEqual(["EN", "عربي"]);
    expect(buttons().map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "true"]);
    expect(localStorage.getItem("crovin-desktop-locale")).toBe("ar");
  });
});
