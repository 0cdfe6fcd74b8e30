#pragma once

#include <string>
#include <vector>

#include "crovin/result.h"

namespace crovin {

// What the timeline draws under the plan: a strip of frames over the whole source and the
// loudness of its sound.
struct MediaOverview {
  std::string thumbnailsJpeg;  // one JPEG: `thumbnailCount` frames side by side
  int thumbnailCount = 0;
  std::vector<double> peaks;  // 0 to 1, evenly over the source; empty without sound
};

// The loudest sample of each of `buckets` equal parts of 16-bit little-endian mono samples,
// as a fraction of full scale.
std::vector<double> waveformPeaks(const std::string& samples, std::size_t buckets);

// Runs FFmpeg twice at once over the file: key frames only for the strip (it never decodes
// the frames between them) and low-rate mono sound for the peaks. Kept in the user's cache
// cache by the file's identity (path, size, time), so opening the file again is instant.
Result<MediaOverview> mediaOverview(const std::string& path, double durationSec, int thumbnailCount,
                                    int peakCount);

// The first frame of the file as a JPEG `height` pixels high, shown while the web view is still
// getting ready to play; kept in the player cache by the file's identity.
Result<std::string> mediaPoster(const std::string& path, int height);

}  // namespace crovin
