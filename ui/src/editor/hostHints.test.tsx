// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { I18nProvider, LOCALE_STORAGE_KEY } from "../i18n";
import { translations } from "../i18n/translations";
import { hostFailureHint } from "./hostHints";
import { RenderArea } from "./RenderArea";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("hostFailureHint", () => {
  it("explains the failures a user can act on and no others", () => {
    const silent = { hasAudio: false };
    const withSound = { hasAudio: true };
    const cases = [
      ["import", "ffprobe exited with exit code: 1", null, "hintNotVideo"],
      [
        "import",
        "ffprobe failed to start: program not found. Is FFmpeg installed?",
        null,
        "hintToolsMissing",
      ],
      ["transcribe", "ffmpeg exited with exit code: 1", silent, "hintNoAudio"],
      ["transcribe", "ffmpeg exited with exit code: 1", withSound, null],
      ["render", "render failed (ffmpeg exited exit code: 1)", null, null],
      // The render engine adds FFmpeg's own reason, as for an export into a read-only folder.
      [
        "render",
        "render failed (ffmpeg exited exit code: 1): /sys/.out.mp4.3893-1.part: Permission denied",
        null,
        "hintFolderNotWritable",
      ],
      [
        "render",
        "cannot write to the output folder: Permission denied (os error 13)",
        null,
        "hintFolderNotWritable",
      ],
      [
        "render",
        "could not write captions: Read-only file system (os error 30)",
        null,
        "hintFolderNotWritable",
      ],
      [
        "render",
        "ffmpeg failed to start: program not found. Is FFmpeg installed?",
        null,
        "hintToolsMissing",
      ],
      ["render", "ffprobe exited with exit code: 1", null, null],
    ] as const;
    for (const [action, message, media, hint] of cases) {
      expect(hostFailureHint(action, message, media), `${action}: ${message}`).toBe(hint);
    }
  });
});

describe("RenderArea in Arabic", () => {
  const ar = translations.ar;
  const renderArea = (props: Partial<Parameters<typeof RenderArea>[0]>) => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "ar");
    render(
      <I18nProvider>
        <RenderArea
          status="idle"
          progress={0}
          lastOutputPath={null}
          errorText={null}
          onExport={() => {}}
          onCancel={() => {}}
          {...props}
        />
      </I18nProvider>,
    );
  };

  it("shows the host's own message with what to do beside it in Arabic", () => {
    const message = "cannot write to the output folder: Permission denied (os error 13)";
    renderArea({ status: "error", errorText: message });
    expect(screen.getByTestId("render-error").textContent).toBe(message);
    expect(screen.getByTestId("render-hint").textContent).toBe(ar.hintFolderNotWritable);
  });

  it("isolates the exported file's name from the sentence's direction", () => {
    renderArea({ status: "done", lastOutputPath: "/home/me/فيديو final 2.mp4" });
    const name = screen.getByTestId("render-done-name");
    expect(name.tagName).toBe("BDI");
    expect(name.textContent).toBe("فيديو final 2.mp4");
  });
});
