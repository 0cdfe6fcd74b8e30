import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

// The page the desktop window embeds: ui/ is the root, the build goes to
// ui/dist with scripts, styles, fonts and the core's WebAssembly under /assets/
// and the brand images (ui/public/brand) under /brand/. The window's --dev mode
// loads the dev server on port 1420, so the port is fixed.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "/",
  plugins: [react()],
  publicDir: "public",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    // Fonts and the core's .wasm stay separate files rather than inlined text.
    assetsInlineLimit: 0,
  },
  // Vite's default host ("localhost"), which the window's --dev mode loads.
  server: { port: 1420, strictPort: true },
  preview: { port: 1420, strictPort: true },
});
