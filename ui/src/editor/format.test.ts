import { beforeAll, describe, expect, it } from "vitest";
import { formatSeconds, initCore } from "../core";
import { oneDecimal, roundHalfUp } from "./format";

beforeAll(() => initCore());

describe("roundHalfUp", () => {
  // The core writes times through its own rounding (formatSeconds rounds to whole ms); the page's
  // trim and plan times must land on the same millisecond.
  it.each([0.49999999999999994, 0.5, 1.5, 2.5, -0.5, -2.5, -2.5000000001, 1234.4999, 86399999.5])(
    "rounds %d as the core does",
    (value) => {
      expect(roundHalfUp(value)).toBe(Math.round(Number(formatSeconds(value)) * 1000));
    },
  );

  it("gives one decimal without float noise", () => {
    expect([0.05, 0.25, 12.45, 31].map(oneDecimal)).toEqual(["0.1", "0.3", "12.5", "31.0"]);
  });
});
