import { defineConfig } from "vitest/config";

// The player benchmark drives the real app under Xvfb; it is not part of the test run.
export default defineConfig({
  test: {
    include: ["bench/player/*.bench.ts"],
    environment: "node",
    testTimeout: 900_000,
    hookTimeout: 900_000,
  },
});
