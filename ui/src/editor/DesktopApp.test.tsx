// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { initCore } from "../core";
import { I18nProvider } from "../i18n";
import { translations } from "../i18n/translations";
import { DesktopApp } from "./DesktopApp";
import type { SessionView } from "./state";
import type { EditorWiring } from "./wiring";

beforeAll(async () => {
  await initCore();
});

afterEach(cleanup);

/** Wiring whose session source the test drives by hand. */
function fakeWiring() {
  let announce: (session: SessionView | null) => void = () => {};
  const renderHandlers: Record<string, (payload?: unknown) => void> = {};
  const unsubscribed = vi.fn();
  const wiring: EditorWiring = {
    host: {
      openDialog: vi.fn(async () => null),
      saveDialog: vi.fn(async () => null),
      importMedia: vi.fn(async () => ""),
      extractAudio: vi.fn(async () => ""),
      readAndDeleteTempAudio: vi.fn(async () => ""),
      renderRequest: vi.fn(async () => null),
      cancelRender: vi.fn(async () => null),
      startWindowDrag: vi.fn(async () => null),
      toggleMaximize: vi.fn(async () => null),
      sourceIdentity: vi.fn(async () => ({ size: 1, modifiedMs: 1, headHash: "00" })),
      readAutosave: vi.fn(async () => null),
      writeAutosave: vi.fn(async () => null),
      takeOpenedFiles: vi.fn(async () => []),
      onFilesOpened: () => unsubscribed,
    },
    media: { mediaUrl: vi.fn(async (path: string) => `crovin://localhost/media/${path.length}`) },
    documents: {
      loadProjectDocument: vi.fn(async () => ({ document: null, version: 0 })),
      saveProjectDocument: vi.fn(async (_id: string, _doc: object, from: number) => from + 1),
      createProject: vi.fn(),
      isStale: () => false,
    },
    storage: null,
    renderEvents: {
      onProgress: (h) => ((renderHandlers.progress = h as never), unsubscribed),
      onDone: (h) => ((renderHandlers.done = h), unsubscribed),
      onError: (h) => ((renderHandlers.error = h as never), unsubscribed),
    },
    services: {
      transcribeAudio: vi.fn(async () => ({ words: [] })),
      requestPlan: vi.fn(),
      listProjects: vi.fn(async () => []),
    },
    subscribeSession: (listener) => {
      announce = listener;
      return unsubscribed;
    },
    signOut: vi.fn(async () => {}),
  };
  return { wiring, announce: (s: SessionView | null) => act(() => announce(s)), unsubscribed };
}

const en = translations.en;

describe("DesktopApp", () => {
  it("shows an empty body until the session is known, then sign-in or import", async () => {
    const { wiring, announce, unsubscribed } = fakeWiring();
    const view = render(
      <I18nProvider>
        <DesktopApp wiring={wiring} />
      </I18nProvider>,
    );
    expect(screen.getByTestId("body").childElementCount).toBe(0);
    expect(screen.getByTestId("header").textContent).toContain(en.localEditor);
    expect(screen.queryByText(en.signOut)).toBeNull();

    await announce(null);
    expect(screen.getByRole("heading", { name: en.signIn })).toBeTruthy();

    await announce({ user: { id: "u1", email: "ada@example.com" } });
    expect(screen.getByRole("heading", { name: en.importTitle })).toBeTruthy();
    expect(screen.getByTestId("header-email").textContent).toBe("ada@example.com");
    fireEvent.click(screen.getByRole("button", { name: en.signOut }));
    expect(wiring.signOut).toHaveBeenCalledTimes(1);

    view.unmount();
    // The session, the three render events and the opened-files event.
    expect(unsubscribed).toHaveBeenCalledTimes(5);
  });

  it("empties the sign-in form when the user signs in and again after signing out", async () => {
    const { wiring, announce } = fakeWiring();
    render(
      <I18nProvider>
        <DesktopApp wiring={wiring} />
      </I18nProvider>,
    );
    await announce(null);
    fireEvent.change(screen.getByLabelText("email"), { target: { value: "ada@example.com" } });
    fireEvent.change(screen.getByLabelText("password"), { target: { value: "secret-1" } });

    await announce({ user: { id: "u1", email: "ada@example.com" } });
    await announce(null);
    expect((screen.getByLabelText("email") as HTMLInputElement).value).toBe("");
    expect((screen.getByLabelText("password") as HTMLInputElement).value).toBe("");
  });

  it("drags the window only from the strip itself", async () => {
    const { wiring } = fakeWiring();
    render(
      <I18nProvider>
        <DesktopApp wiring={wiring} />
      </I18nProvider>,
    );
    const header = screen.getByTestId("header");
    const pressAndMove = (target: Element, button: number, dx: number) => {
      fireEvent.mouseDown(target, { button, detail: 1, clientX: 100, clientY: 10 });
      fireEvent.mouseMove(window, {
        buttons: button === 0 ? 1 : 2,
        clientX: 100 + dx,
        clientY: 10,
      });
      fireEvent.mouseUp(window, { button });
    };
    pressAndMove(screen.getByAltText("Crovin"), 0, 20);
    pressAndMove(screen.getByText("Crovin"), 0, 20);
    pressAndMove(header, 2, 20);
    // A click, or a press that moves less than the threshold, leaves the pointer with the page.
    pressAndMove(header, 0, 0);
    pressAndMove(header, 0, 3);
    expect(wiring.host.startWindowDrag).not.toHaveBeenCalled();
    pressAndMove(header, 0, 20);
    expect(wiring.host.startWindowDrag).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(header, { button: 0, detail: 2 });
    expect(wiring.host.toggleMaximize).toHaveBeenCalledTimes(1);
    expect(wiring.host.startWindowDrag).toHaveBeenCalledTimes(1);
  });
});
