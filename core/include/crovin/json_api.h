#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crovin/result.h"

// The core as JSON text in and JSON text out: the boundary the WebAssembly module exports to
// the page and the command-line tool prints. Every operation takes one JSON value (the
// request itself for compileRender, an object of named arguments otherwise) and returns
// the JSON text of its result. Nothing here throws.
namespace crovin {

// RenderRequest JSON in, CompiledRender JSON out ({"args", "outputPath", "ass"?}).
Result<std::string> compileRenderJson(std::string_view requestJson);

// FFprobe's report text in (not wrapped in JSON), MediaInfo JSON out.
Result<std::string> parseProbeResultJson(std::string_view reportText);

// Any operation by name. The arguments of each (absent optional ones may also be null):
//   compileRender          the RenderRequest itself
//   parseProbeResult       {report: text}                     parseFrameRate {rate?: text}
//   validatePlan           {plan: any value}  -> {conforms, problems: [text]}
//   buildSegments          {plan, sourceDurationSec?}         complementCuts {cuts: [Span],
//   lengthMs} mapCaptions            {plan, segments}                   placeTransitions {plan,
//   segments} mergeTranscriptCuts    {words: [TranscriptWord], deletedIndices: [number],
//   mediaAssetId} styleTemplates         {}                                 gradePresetNames {}
//   gradeFilterChain       {name?}                            formatSeconds {ms}
//   computeOutputSize      {preset, quality, sourceSize?}     encoderSettingsFor {quality, proxy?}
//   buildSubtitleDocument  {events: [CaptionEvent], size: {width, height}}
Result<std::string> invokeOperationJson(std::string_view operation, std::string_view argumentsJson);

// The same as one envelope: {"ok":true,"value":<result>} or {"ok":false,"error":"<text>"}.
// The result is embedded byte for byte as invokeOperationJson writes it.
std::string invokeOperation(std::string_view operation, std::string_view argumentsJson);

}  // namespace crovin
