// Renders the brand marks from their SVG sources to the PNGs the page serves
// under /brand/, with Debian's chromium (transparent background). Run it after
// changing an SVG: `node ui/brand-src/render-brand.mjs`; the PNGs are committed.
import { chromium } from "playwright-core";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const out = fileURLToPath(new URL("../public/brand/", import.meta.url));
const marks = [
  { name: "crovin-mark", width: 325, height: 317 },
  { name: "crovin-mark-light", width: 954, height: 930 },
];

const browser = await chromium.launch({
  executablePath: process.env.CROVIN_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  for (const { name, width, height } of marks) {
    const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
    const svg = readFileSync(`${here}${name}.svg`, "utf8");
    await page.setContent(
      `<html><body style="margin:0;background:transparent">${svg}</body></html>`,
    );
    await page.locator("svg").screenshot({ path: `${out}${name}.png`, omitBackground: true });
    await page.close();
    console.log(`${name}.png ${width}x${height}`);
  }
} finally {
  await browser.close();
}
