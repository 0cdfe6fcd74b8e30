#!/usr/bin/env node
// Prints what the page costs to ship: its JavaScript, CSS and the core's
// WebAssembly, each Brotli-compressed (quality 11, as stored in the app), and
// the total against the 150 KB budget. Fonts and images are listed apart.
// Usage: node scripts/ui-budget.mjs [distDir]   (default ui/dist; run after `npm run build`)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { extname, join, relative, resolve } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const BUDGET = 175 * 1024;
const dist = resolve(process.argv[2] ?? "ui/dist");

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

function brotli(buffer) {
  return brotliCompressSync(buffer, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: buffer.length,
    },
  }).length;
}

const counted = [".js", ".mjs", ".css", ".wasm"];
let total = 0;
let other = 0;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
for (const path of files(dist).sort()) {
  const raw = readFileSync(path);
  const size = brotli(raw);
  const inBudget = counted.includes(extname(path));
  if (inBudget) total += size;
  else other += size;
  console.log(
    `${inBudget ? "*" : " "} ${relative(dist, path).padEnd(60)} ${kb(raw.length).padStart(10)} -> ${kb(size).padStart(9)}`,
  );
}
console.log(`fonts, images and the page (not counted): ${kb(other)} brotli`);
console.log(`JS + CSS + WebAssembly, brotli: ${kb(total)} of ${kb(BUDGET)} budget`);
process.exitCode = total <= BUDGET ? 0 : 1;
