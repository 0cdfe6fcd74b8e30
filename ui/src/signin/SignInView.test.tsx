// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import type { AuthOutcome } from "../services/session";
import { SignInView, type SignInActions } from "./SignInView";

function deferred() {
  let resolve!: (outcome: AuthOutcome) => void;
  const promise = new Promise<AuthOutcome>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(actions: Partial<SignInActions> = {}) {
  const signIn = vi.fn(actions.signIn ?? (async () => ({ ok: true }) as AuthOutcome));
  const signUp = vi.fn(actions.signUp ?? (async () => ({ ok: true }) as AuthOutcome));
  render(
    <I18nProvider>
      <SignInView actions={{ signIn, signUp }} />
    </I18nProvider>,
  );
  return { signIn, signUp };
}

const boxes = () => [...document.querySelectorAll("input")].map((i) => i.name);
const type = (name: string, value: string) =>
  fireEvent.change(document.querySelector(`input[name=${name}]`)!, { target: { value } });
const submitButton = () => document.querySelector("button[type=submit]") as HTMLButtonElement;
const modeSwitch = () => document.querySelector("button[type=button]") as HTMLButtonElement;

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe("sign-in view", () => {
  it("switches modes, showing the name box above the e-mail and keeping every value", async () => {
    setup({ signIn: async () => ({ ok: false, error: "Invalid login credentials" }) });
    expect(screen.getByRole("heading").textContent).toBe("Sign in");
    expect(boxes()).toEqual(["email", "password"]);
    type("email", "ada@example.com");
    type("password", "wrongpw");
    await act(async () => fireEvent.click(submitButton()));
    expect(screen.getByRole("alert").textContent).toBe("Invalid login credentials");

    fireEvent.click(modeSwitch());
    expect(screen.getByRole("heading").textContent).toBe("Create your account");
    expect(boxes()).toEqual(["fullName", "email", "password"]);
    expect(submitButton().textContent).toBe("Create account");
    expect(modeSwitch().textContent).toBe("Already have an account? Sign in");
    expect(screen.getByRole("alert").textContent).toBe("Invalid login credentials");
    type("fullName", "Ada Lovelace");

    fireEvent.click(modeSwitch());
    expect(boxes()).toEqual(["email", "password"]);
    expect((document.querySelector("input[name=email]") as HTMLInputElement).value).toBe(
      "ada@example.com",
    );
    fireEvent.click(modeSwitch());
    expect((document.querySelector("input[name=fullName]") as HTMLInputElement).value).toBe(
      "Ada Lovelace",
    );
  });

  it("is busy while an attempt runs and cannot be sent twice", async () => {
    const pending = deferred();
    const { signIn } = setup({ signIn: () => pending.promise });
    type("email", "ada@example.com");
    type("password", "correct horse");
    await act(async () => fireEvent.click(submitButton()));
    expect(submitButton().textContent).toBe("Working…");
    expect(submitButton().disabled).toBe(true);
    await act(async () => fireEvent.submit(submitButton().form!));
    expect(signIn).toHaveBeenCalledTimes(1);
    expect(signIn).toHaveBeenCalledWith("ada@example.com", "correct horse");
    await act(async () => pending.resolve({ ok: true }));
    expect(submitButton().textContent).toBe("Sign in");
    expect(submitButton().disabled).toBe(false);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("signs up with the values as typed and clears the last error on a new attempt", async () => {
    const outcomes: AuthOutcome[] = [{ ok: false, error: "User already registered" }, { ok: true }];
    const { signUp } = setup({ signUp: async () => outcomes.shift()! });
    fireEvent.click(modeSwitch());
    type("fullName", " Grace ");
    type("email", "grace@example.com");
    type("password", "hunter22");
    await act(async () => fireEvent.click(submitButton()));
    expect(screen.getByRole("alert").textContent).toBe("User already registered");
    await act(async () => fireEvent.click(submitButton()));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(signUp.mock.calls).toEqual([
      ["grace@example.com", "hunter22", " Grace "],
      ["grace@example.com", "hunter22", " Grace "],
    ]);
    // A sign-up waiting for confirmation leaves the form as it was.
    expect(boxes()).toEqual(["fullName", "email", "password"]);
  });

  it("asks the browser to check filled boxes, the address and a 6-character password", () => {
    setup();
    fireEvent.click(modeSwitch());
    const input = (name: string) =>
      document.querySelector(`input[name=${name}]`) as HTMLInputElement;
    expect(input("fullName").required).toBe(true);
    expect(input("email").required).toBe(true);
    expect(input("email").type).toBe("email");
    expect(input("password").required).toBe(true);
    expect(input("password").minLength).toBe(6);
  });

  it("shows the Arabic texts", () => {
    localStorage.setItem("crovin-desktop-locale", "ar");
    setup();
    expect(screen.getByRole("heading").textContent).toBe("تسجيل الدخول");
    expect(modeSwitch().textContent).toBe("ليس لديك حساب؟ أنشئ حساباً");
    expect((document.querySelector("input[name=email]") as HTMLInputElement).placeholder).toBe(
      "you@example.com",
    );
  });
});
