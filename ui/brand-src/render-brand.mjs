// Renders the brand marks from their SVG sources to the PNGs the page serves
// under /brand/, and the desktop icon to the sizes of the hicolor icon theme,
// with Debian's chromium (transparent background). Run it after changing an
// SVG: `node ui/brand-src/render-brand.mjs`; the PNGs are committed.
import { chromium } from "playwright-core";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const out = fileURLToPath(new URL("../public/brand/", import.meta.url));
const iconSvg = fileURLToPath(
  new URL("../../packaging/linux/com.crovin.desktop.svg", import.meta.url),
);
const iconDir = fileURLToPath(new URL("../../packaging/linux/icons/", import.meta.url));
const iconSizes = [16, 24, 32, 48, 64, 128, 256, 512];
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
  const icon = readFileSync(iconSvg, "utf8");
  for (const size of iconSizes) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const sized = icon.replace(/width="\d+" height="\d+"/, `width="${size}" height="${size}"`);
    await page.setContent(
      `<html><body style="margin:0;background:transparent">${sized}</body></html>`,
    );
    const path = `${iconDir}${size}x${size}/com.crovin.desktop.png`;
    mkdirSync(dirname(path), { recursive: true });
    await page.locator("svg").screenshot({ path, omitBackground: true });
    await page.close();
    console.log(`icon ${size}x${size}`);
  }
} finally {
  await browser.close();
}
