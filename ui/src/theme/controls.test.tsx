// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CheckToggle, Field, SegmentedControl } from "./controls";

afterEach(cleanup);

const platforms = [
  { value: "youtube_16_9", label: "YouTube · 16:9" },
  { value: "shorts_9_16", label: "Shorts · 9:16" },
] as const;

describe("shared controls", () => {
  it("SegmentedControl marks the chosen option and reports presses", () => {
    const onChange = vi.fn();
    render(<SegmentedControl options={platforms} value="shorts_9_16" onChange={onChange} />);
    const pressed = screen.getAllByRole("button").map((b) => b.getAttribute("aria-pressed"));
    expect(pressed).toEqual(["false", "true"]);
    fireEvent.click(screen.getByText("YouTube · 16:9"));
    expect(onChange).toHaveBeenCalledWith("youtube_16_9");
  });

  it("SegmentedControl selects nothing for a value outside its options", () => {
    render(<SegmentedControl options={platforms} value="custom" onChange={() => {}} />);
    expect(screen.queryAllByRole("button", { pressed: true })).toEqual([]);
  });

  it("CheckToggle shows its state and toggles", () => {
    const onToggle = vi.fn();
    const { rerender } = render(
      <CheckToggle label="Dynamic zoom" on={false} onToggle={onToggle} />,
    );
    const box = screen.getByRole("checkbox", { name: "Dynamic zoom" });
    expect(box.getAttribute("aria-checked")).toBe("false");
    expect(box.textContent).toBe("Dynamic zoom");
    fireEvent.click(box);
    expect(onToggle).toHaveBeenCalledTimes(1);
    rerender(<CheckToggle label="Dynamic zoom" on onToggle={onToggle} />);
    expect(box.getAttribute("aria-checked")).toBe("true");
    expect(box.textContent).toBe("✓Dynamic zoom");
  });

  it("Field's caption does not press the control under it", () => {
    const onChange = vi.fn();
    render(
      <Field label="Platform">
        <SegmentedControl options={platforms} value="youtube_16_9" onChange={onChange} />
      </Field>,
    );
    fireEvent.click(screen.getByText("Platform"));
    expect(onChange).not.toHaveBeenCalled();
  });
});
