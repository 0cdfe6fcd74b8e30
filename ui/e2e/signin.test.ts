// The built page in chromium: the sign-in view in both languages and a real
// sign-in against the account service.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import {
  installFakeHost,
  launchChromium,
  screenshot,
  serveDist,
  startAccountService,
  type AccountService,
  type StaticServer,
} from "./signin-support";

let site: StaticServer;
let service: AccountService;
let browser: Browser;
const contexts: BrowserContext[] = [];

const USER = { email: "ada@example.com", password: "correct horse", name: "Ada Lovelace" };

beforeAll(async () => {
  site = await serveDist();
  service = await startAccountService(site.url);
  await service.addUser(USER.email, USER.password, USER.name);
  console.log(`account service: ${service.kind} at ${service.url}`);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await service?.close();
  await site?.close();
});

async function openPage(
  options: { locale?: "ar"; settings?: Record<string, unknown>; reducedMotion?: boolean } = {},
): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 1100, height: 760 },
    reducedMotion: options.reducedMotion ? "reduce" : "no-preference",
  });
  contexts.push(context);
  const page = await context.newPage();
  await installFakeHost(page, {
    settings: options.settings ?? {
      backendUrl: service.url,
      backendPublicKey: service.publicKey,
      apiBaseUrl: service.url,
    },
  });
  if (options.locale) {
    await page.addInitScript((code) => {
      if (!localStorage.getItem("crovin-desktop-locale"))
        localStorage.setItem("crovin-desktop-locale", code);
    }, options.locale);
  }
  await page.goto(site.url);
  return page;
}

const header = (page: Page) => page.locator("header");
const heading = (page: Page) => page.locator("form h1");
const submit = (page: Page) => page.locator("form button[type=submit]");

describe("sign-in page", () => {
  it("shows the sign-in view in English, left to right", async () => {
    const page = await openPage();
    await heading(page).waitFor();
    expect(await page.title()).toBe("Cvorin");
    expect(await heading(page).textContent()).toBe("Sign in");
    expect(await page.locator("html").getAttribute("dir")).toBe("ltr");
    expect(await page.locator("html").getAttribute("lang")).toBe("en");
    const padding = await header(page).evaluate((el) => {
      const style = getComputedStyle(el);
      return [style.paddingLeft, style.paddingRight];
    });
    expect(padding).toEqual(["84px", "16px"]);
    expect(await page.locator("input[name=email]").getAttribute("placeholder")).toBe(
      "you@example.com",
    );
    const tokens = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const names = [
        "--qz-surface-app",
        "--qz-violet-700",
        "--qz-radius-pill",
        "--qz-border-control",
      ];
      return names.map((name) => root.getPropertyValue(name).trim());
    });
    expect(tokens).toEqual(["#f4f2fb", "#5b3de0", "100px", "#e7e2f6"]);
    // The served fonts are in use, not a system fallback.
    expect(await page.evaluate(() => document.fonts.check('600 14px "General Sans"'))).toBe(true);
    await screenshot(page, "signin-en");
  });

  it("mirrors the whole layout in Arabic", async () => {
    const page = await openPage({ locale: "ar" });
    await heading(page).waitFor();
    expect(await heading(page).textContent()).toBe("تسجيل الدخول");
    expect(await page.locator("html").getAttribute("dir")).toBe("rtl");
    expect(await page.locator("html").getAttribute("lang")).toBe("ar");
    const padding = await header(page).evaluate((el) => {
      const style = getComputedStyle(el);
      return [style.paddingLeft, style.paddingRight, style.direction];
    });
    expect(padding).toEqual(["16px", "84px", "rtl"]);
    // The brand mark sits at the right-hand end of the header.
    const mark = await page.locator("header img").boundingBox();
    expect(mark!.x).toBeGreaterThan(900);
    await screenshot(page, "signin-ar");

    // Back to English from the switch; the choice is kept across a reload.
    await page.getByRole("button", { name: "EN", exact: true }).click();
    expect(await heading(page).textContent()).toBe("Sign in");
    await page.reload();
    await heading(page).waitFor();
    expect(await page.locator("html").getAttribute("dir")).toBe("ltr");
  });

  it("shows the service's text for a refused sign-in and keeps what was typed", async () => {
    const page = await openPage();
    await page.fill("input[name=email]", USER.email);
    await page.fill("input[name=password]", "wrong password");
    await submit(page).click();
    const alert = page.locator("form [role=alert]");
    await alert.waitFor();
    expect((await alert.textContent())?.length).toBeGreaterThan(0);
    if (service.kind === "test server")
      expect(await alert.textContent()).toBe("Invalid login credentials");
    expect(await page.inputValue("input[name=email]")).toBe(USER.email);
    expect(await page.inputValue("input[name=password]")).toBe("wrong password");
    expect(await submit(page).textContent()).toBe("Sign in");
    await screenshot(page, "signin-refused");
  });

  it("sends nothing while a rule of the form fails", async () => {
    const page = await openPage();
    const sent: string[] = [];
    page.on("request", (request) => {
      if (request.url().includes("/auth/v1/")) sent.push(request.url());
    });
    await page.fill("input[name=email]", USER.email);
    await page.fill("input[name=password]", "12345");
    await submit(page).click();
    expect(
      await page
        .locator("input[name=password]")
        .evaluate((el) => (el as HTMLInputElement).validity.tooShort),
    ).toBe(true);
    await page.fill("input[name=password]", "123456");
    await page.fill("input[name=email]", "not-an-address");
    await submit(page).click();
    expect(
      await page
        .locator("input[name=email]")
        .evaluate((el) => (el as HTMLInputElement).validity.typeMismatch),
    ).toBe(true);
    await page.waitForTimeout(200);
    expect(await page.locator("form [role=alert]").count()).toBe(0);
    expect(sent).toEqual([]);
    // Once the rules hold, the attempt goes out.
    await page.fill("input[name=email]", USER.email);
    await submit(page).click();
    await page.locator("form [role=alert]").waitFor();
    expect(sent).toHaveLength(1);
  });

  it("signs in, reaches the import view, and signs out again", async () => {
    const page = await openPage();
    await page.fill("input[name=email]", USER.email);
    await page.fill("input[name=password]", USER.password);
    await page.press("input[name=password]", "Enter");
    await page.getByText("Import footage to begin").waitFor();
    expect(await header(page).textContent()).toContain(USER.email);
    await screenshot(page, "signin-import-view");

    // The session survives a restart of the page.
    await page.reload();
    await page.getByText("Import footage to begin").waitFor();

    await page.getByRole("button", { name: "Sign out" }).click();
    await heading(page).waitFor();
    expect(await header(page).textContent()).not.toContain(USER.email);
  });

  it("creates an account and signs in when the service allows it at once", async () => {
    const page = await openPage({ locale: "ar" });
    await page.getByRole("button", { name: "ليس لديك حساب؟ أنشئ حساباً" }).click();
    expect(await heading(page).textContent()).toBe("أنشئ حسابك");
    await page.fill("input[name=fullName]", "غريس هوبر");
    await page.fill("input[name=email]", "grace@example.com");
    await page.fill("input[name=password]", "hunter22");
    await screenshot(page, "signup-ar");
    await submit(page).click();
    await page.getByText("ابدأ باستيراد لقطاتك").waitFor();
    expect(await header(page).textContent()).toContain("grace@example.com");
  });

  it("finishes every transition at once when the system asks for reduced motion", async () => {
    const page = await openPage({ reducedMotion: true });
    await heading(page).waitFor();
    const timing = await submit(page).evaluate((el) => {
      el.style.transition = "opacity 2s";
      el.style.animation = "none 3s infinite";
      const style = getComputedStyle(el);
      return [style.transitionDuration, style.animationDuration, style.animationIterationCount];
    });
    expect(timing).toEqual(["1e-06s", "1e-06s", "1"]);
  });

  it("stops the start with a visible message when the settings are malformed", async () => {
    const page = await openPage({
      settings: { backendUrl: "localhost:54321", backendPublicKey: "k", apiBaseUrl: service.url },
    });
    const message = page.locator("#start-failure");
    await message.waitFor();
    expect(await message.textContent()).toBe(
      'Crovin cannot start: backendUrl "localhost:54321" is not an http or https URL',
    );
  });
});
