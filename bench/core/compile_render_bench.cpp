// compileRender on long plans, natively. Prints Google Benchmark's table, then the time per
// call and the growth from 1 000 to 10 000 steps (10x means linear).
//   build/bin/crovin_core_bench [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crovin/json_api.h"
#include "crovin/render_command.h"

namespace {

// Groups of five steps: a keep, a zoom and a grade over it, a caption inside it and a
// transition at its end, so every segment is zoomed, graded, captioned and joined by xfade.
// wasm_bench.mjs builds the same plan.
crovin::RenderRequest benchRequest(int stepCount) {
  crovin::RenderRequest request;
  request.inputPath = "D:\\media\\talk.mp4";
  request.outputPath = "D:\\media\\out.mp4";
  request.assPath = "D:\\media\\out.ass";
  request.render = crovin::RenderOptions{"youtube_16_9", "1080p", std::nullopt, true, false};
  request.sourceDurationSec = stepCount * 1.0;
  request.sourceDimensions = crovin::OutputSize{1920, 1080};
  request.plan.renderPreset = "youtube_16_9";
  const std::string asset = request.inputPath;
  for (int i = 0; i < stepCount; ++i) {
    const int group = i / 5;
    const double start = group * 1000.0;
    const crovin::TimeRange range{asset, start, start + 800};
    switch (i % 5) {
      case 0:
        request.plan.steps.push_back(crovin::keepStep(range));
        break;
      case 1:
        request.plan.steps.push_back(crovin::zoomStep(range, 1 + (group % 10) / 10.0));
        break;
      case 2:
        request.plan.steps.push_back(crovin::gradeStep(range, group % 2 ? "warm" : "noir"));
        break;
      case 3:
        request.plan.steps.push_back(crovin::captionStep(
            {asset, start + 100, start + 600}, "kinetic", "Caption " + std::to_string(group)));
        break;
      default:
        request.plan.steps.push_back(crovin::transitionStep((group + 1) * 800.0, "crossfade", 200));
        break;
    }
  }
  return request;
}

std::string requestJson(const crovin::RenderRequest& request) {
  crovin::Json json = crovin::Json::object();
  json["inputPath"] = request.inputPath;
  json["outputPath"] = request.outputPath;
  json["plan"] = crovin::toJson(request.plan);
  json["render"] = {{"preset", "youtube_16_9"}, {"quality", "1080p"}, {"burnCaptions", true}};
  json["sourceDurationSec"] = *request.sourceDurationSec;
  json["sourceDimensions"] = {{"width", 1920}, {"height", 1080}};
  json["assPath"] = *request.assPath;
  return json.dump();
}

void BM_CompileRender(benchmark::State& state) {
  const crovin::RenderRequest request = benchRequest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto compiled = crovin::compileRender(request);
    benchmark::DoNotOptimize(compiled);
  }
  state.SetComplexityN(state.range(0));
}

// The page's path: request JSON text in, CompiledRender JSON text out.
void BM_CompileRenderJson(benchmark::State& state) {
  const std::string request = requestJson(benchRequest(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto compiled = crovin::compileRenderJson(request);
    benchmark::DoNotOptimize(compiled);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_CompileRender)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileRenderJson)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keeps the mean time per call of each run so the summary can print the growth.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.run_name.function_name;
      const std::string steps = run.run_name.args;
      millis_[name][steps] = run.GetAdjustedRealTime();  // in the benchmark's unit (ms)
    }
  }

  void printSummary() const {
    for (const auto& [name, bySteps] : millis_) {
      std::printf("%s:", name.c_str());
      for (const char* steps : {"100", "1000", "10000"}) {
        if (auto it = bySteps.find(steps); it != bySteps.end()) {
          std::printf("  %s steps %.3f ms", steps, it->second);
        }
      }
      auto small = bySteps.find("1000");
      auto large = bySteps.find("10000");
      if (small != bySteps.end() && large != bySteps.end() && small->second > 0) {
        std::printf("  growth 1000->10000 x%.2f (linear: x10)", large->second / small->second);
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> millis_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
