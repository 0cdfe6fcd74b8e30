#pragma once

#include <string>

#include "crovin/render_job.h"
#include "crovin/result.h"

namespace crovin {

// What the render engine needs to know of a source: its length, its audio, its colours as the
// file states them, and where its keyframes are (from the packet list, read without decoding).
// The error is a complete message.
Result<SourceFacts> probeSourceFacts(const std::string& path);

// The first line of `ffmpeg -version`: part of every piece's identity, since another FFmpeg may
// encode the same arguments differently. Empty when FFmpeg cannot be run.
std::string ffmpegVersion();

}  // namespace crovin
