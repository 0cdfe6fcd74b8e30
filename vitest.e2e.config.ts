import { defineConfig } from "vitest/config";

// Tests against built artefacts: the page in Debian's chromium and the real
// desktop window under Xvfb. They share displays and ports, so files run one
// after another.
export default defineConfig({
  test: {
    include: ["ui/e2e/**/*.test.ts", "tests/desktop/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
