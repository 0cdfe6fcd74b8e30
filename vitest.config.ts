import { defineConfig } from "vitest/config";

// Unit and service tests: the page's logic, the core's WebAssembly façade and
// the local service driven by supabase-js. Browser and desktop tests live in
// vitest.e2e.config.ts because they need built artefacts and run one at a time.
export default defineConfig({
  test: {
    include: ["ui/src/**/*.test.{ts,tsx}", "server/tests/**/*.test.ts"],
    environment: "node",
    testTimeout: 30_000,
  },
});
