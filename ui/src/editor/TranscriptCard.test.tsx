// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { I18nProvider } from "../i18n";
import { TranscriptCard } from "./TranscriptCard";

afterEach(cleanup);

function card(busy: boolean, progress: number | null) {
  return (
    <I18nProvider>
      <TranscriptCard
        words={null}
        deleted={new Set()}
        busy={busy}
        progress={progress}
        error={null}
        cutCount={0}
        onTranscribe={() => {}}
        onToggleWord={() => {}}
        onApply={() => {}}
      />
    </I18nProvider>
  );
}

describe("TranscriptCard progress", () => {
  it("shows how far the service is while transcribing, and nothing before it says or after", () => {
    const { rerender } = render(card(true, null));
    expect(screen.getByRole("button").textContent).toBe("Transcribing…");
    expect(screen.queryByRole("progressbar")).toBeNull();

    rerender(card(true, 42));
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBe("42");
    expect(bar.textContent).toBe("42%");

    rerender(card(false, 42));
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByRole("button").textContent).toBe("Transcribe this footage");
  });
});
