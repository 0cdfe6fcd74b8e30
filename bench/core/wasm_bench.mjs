// compileRender as WebAssembly in Node, for plans of 100, 1 000 and 10 000 steps.
//   npm run build:wasm && node bench/core/wasm_bench.mjs
// Prints the time per call (request object in, CompiledRender object out, as the page calls
// it, and the bare JSON-text call) and the growth from 1 000 to 10 000 steps. When the native
// benchmark is built (${CROVIN_BIN_DIR:-build/bin}/crovin_core_bench) it runs that too and
// prints the WebAssembly/native ratio measured in the same run.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");
const generated = resolve(repo, "ui/src/core/generated");
const { default: createCrovinCore } = await import(resolve(generated, "crovin_core.mjs"));
const core = await createCrovinCore({
  wasmBinary: readFileSync(resolve(generated, "crovin_core.wasm")),
});

function invokeRaw(operation, argumentsJson) {
  const toHeap = (text) => {
    const size = core.lengthBytesUTF8(text) + 1;
    const pointer = core._malloc(size);
    core.stringToUTF8(text, pointer, size);
    return pointer;
  };
  const name = toHeap(operation);
  const args = toHeap(argumentsJson);
  const result = core._crovin_invoke(name, args);
  const text = core.UTF8ToString(result);
  core._crovin_release(result);
  core._free(name);
  core._free(args);
  return text;
}

// The same plan as compile_render_bench.cpp: groups of keep, zoom, grade, caption, transition.
function benchRequest(stepCount) {
  const asset = "D:\\media\\talk.mp4";
  const steps = [];
  for (let i = 0; i < stepCount; i++) {
    const group = Math.floor(i / 5);
    const start = group * 1000;
    const range = { mediaAssetId: asset, startMs: start, endMs: start + 800 };
    switch (i % 5) {
      case 0:
        steps.push({ type: "keep", range });
        break;
      case 1:
        steps.push({ type: "zoom", range, intensity: 1 + (group % 10) / 10 });
        break;
      case 2:
        steps.push({ type: "grade", range, lut: group % 2 ? "warm" : "noir" });
        break;
      case 3:
        steps.push({
          type: "caption",
          range: { mediaAssetId: asset, startMs: start + 100, endMs: start + 600 },
          style: "kinetic",
          text: `Caption ${group}`,
        });
        break;
      default:
        steps.push({
          type: "transition",
          atMs: (group + 1) * 800,
          kind: "crossfade",
          durationMs: 200,
        });
    }
  }
  return {
    inputPath: asset,
    outputPath: "D:\\media\\out.mp4",
    plan: {
      id: "",
      projectId: "",
      versionId: "",
      parentVersionId: null,
      steps,
      renderPreset: "youtube_16_9",
      createdAt: "",
    },
    render: { preset: "youtube_16_9", quality: "1080p", burnCaptions: true },
    sourceDurationSec: stepCount,
    sourceDimensions: { width: 1920, height: 1080 },
    assPath: "D:\\media\\out.ass",
  };
}

// Mean milliseconds per call over at least `minimumMs` of calls, after a warm-up: wall time,
// and the process's CPU time, which other work on a busy machine disturbs less.
function timePerCall(fn, minimumMs = 1500) {
  fn();
  let calls = 0;
  const start = performance.now();
  const cpuStart = process.cpuUsage();
  let elapsed = 0;
  while (elapsed < minimumMs || calls < 5) {
    fn();
    calls++;
    elapsed = performance.now() - start;
  }
  const cpu = process.cpuUsage(cpuStart);
  return { wall: elapsed / calls, cpu: (cpu.user + cpu.system) / 1000 / calls };
}

const sizes = [100, 1000, 10000];
const rows = { "facade compileRender (objects)": {}, "core call (JSON text)": {} };
for (const steps of sizes) {
  const request = benchRequest(steps);
  const requestText = JSON.stringify(request);
  const check = JSON.parse(invokeRaw("compileRender", requestText));
  if (!check.ok) throw new Error(check.error);
  rows["facade compileRender (objects)"][steps] = timePerCall(() => {
    const envelope = JSON.parse(invokeRaw("compileRender", JSON.stringify(request)));
    if (!envelope.ok) throw new Error(envelope.error);
  });
  rows["core call (JSON text)"][steps] = timePerCall(() => invokeRaw("compileRender", requestText));
}

for (const [name, bySteps] of Object.entries(rows)) {
  const times = sizes
    .map((s) => `${s} steps ${bySteps[s].wall.toFixed(3)} ms (cpu ${bySteps[s].cpu.toFixed(3)})`)
    .join("  ");
  const growth = bySteps[10000].wall / bySteps[1000].wall;
  console.log(`wasm ${name}: ${times}  growth 1000->10000 x${growth.toFixed(2)} (linear: x10)`);
}

const nativeBench = resolve(repo, process.env.CROVIN_BIN_DIR ?? "build/bin", "crovin_core_bench");
if (existsSync(nativeBench)) {
  const report = JSON.parse(
    (() => {
      const out = resolve(tmpdir(), `crovin-core-bench-${process.pid}.json`);
      execFileSync(
        nativeBench,
        [
          "--benchmark_filter=BM_CompileRenderJson",
          `--benchmark_out=${out}`,
          "--benchmark_out_format=json",
        ],
        { stdio: "ignore" },
      );
      const text = readFileSync(out, "utf8");
      rmSync(out);
      return text;
    })(),
  );
  for (const run of report.benchmarks) {
    const steps = Number(run.name.split("/")[1]);
    const nativeMs = run.real_time; // reported in milliseconds
    const wasmMs = rows["core call (JSON text)"][steps].wall;
    console.log(
      `native JSON call ${steps} steps ${nativeMs.toFixed(3)} ms, wasm ${wasmMs.toFixed(3)} ms: wasm/native x${(wasmMs / nativeMs).toFixed(2)}`,
    );
  }
}
