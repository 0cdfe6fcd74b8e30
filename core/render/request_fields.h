#pragma once

#include <optional>
#include <string>

#include "crovin/render_command.h"

namespace crovin {

// A render request as found, before any check: the kind of each value the request reads and,
// for the scalars, the value. Each of the two readers (a JSON tree, JSON text read as events)
// fills one, and requestFromFields checks it, so both give the same request or the same error.
enum class ValueKind { absent, null, text, number, flag, object, array };

struct FoundValue {
  ValueKind kind = ValueKind::absent;
  std::string text;
  double number = 0;
  bool flag = false;
};

struct RequestFields {
  ValueKind root = ValueKind::absent;
  FoundValue inputPath, outputPath, sourceDurationSec, assPath;
  // The plan as its reader made it, or the error that reader found; empty without a plan.
  std::optional<Result<EditPlan>> plan;
  ValueKind render = ValueKind::absent;
  FoundValue preset, quality, fps, burnCaptions, proxy;
  ValueKind sourceDimensions = ValueKind::absent;
  FoundValue width, height;
};

// The first problem in reading order, in the request's own words, or the request.
Result<RenderRequest> requestFromFields(RequestFields fields);

}  // namespace crovin
