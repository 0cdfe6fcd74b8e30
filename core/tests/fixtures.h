/*
 * Gives the tests one shared plan and render request with fixed ids, times and paths, so that
 * expected output can be written down exactly. runningExampleRequest wraps the plan from
 * runningExamplePlan, and each call returns a new object that a test may change.
 */
#pragma once

#include <string>

#include "crovin/plan.h"
#include "crovin/render_command.h"

// The running example: D:\media\talk.mp4, 20 s, 1920 x 1080.
namespace crovin::fixtures {

inline const std::string kTalk = "D:\\media\\talk.mp4";

inline TimeRange range(double startMs, double endMs) { return TimeRange{kTalk, startMs, endMs}; }

inline EditPlan planOf(std::vector<PlanStep> steps) {
  EditPlan plan;
  plan.id = "plan-1";
  plan.projectId = "desktop";
  plan.versionId = "version-1";
  plan.renderPreset = "youtube_16_9";
  plan.createdAt = "1970-01-01T00:00:00.000Z";
  plan.steps = std::move(steps);
  return plan;
}

inline EditPlan runningExamplePlan() {
  // Step positions matter: plan_test.cpp edits the zoom as steps[2] and the transition as
  // steps[5]. The zoom falls in the first kept range, the grade and caption in the second.
  return planOf({keepStep(range(0, 5000)), keepStep(range(8000, 12000)),
                 zoomStep(range(2000, 3000), 1.5), gradeStep(range(9000, 10000), "warm"),
                 captionStep(range(8500, 11000), "kinetic", "Hello"),
                 transitionStep(5000, "crossfade", 500)});
}

inline RenderRequest runningExampleRequest() {
  RenderRequest request;
  request.inputPath = kTalk;
  request.outputPath = "D:\\media\\out.mp4";
  request.plan = runningExamplePlan();
  // The frame rate is left unset here; a test that needs one sets it on its own copy.
  request.render = RenderOptions{"youtube_16_9", "1080p", std::nullopt, true, false};
  request.sourceDurationSec = 20;
  request.sourceDimensions = OutputSize{1920, 1080};
  request.assPath = "D:\\media\\out.ass";
  return request;
}

}  // namespace crovin::fixtures
