#include "ffmpeg/mov_frames.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace crovin {
namespace {

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// One box of an ISO media file: its type and where its payload lies.
struct Box {
  std::string_view type;
  std::size_t payload = 0;
  std::size_t end = 0;
};

// The boxes directly inside [from, to) of `data`; stops at the first malformed one.
std::vector<Box> boxesIn(const std::vector<unsigned char>& data, std::size_t from, std::size_t to) {
  std::vector<Box> boxes;
  std::size_t at = from;
  while (at + 8 <= to) {
    std::uint64_t size = bigEndian(&data[at], 4);
    std::size_t header = 8;
    if (size == 1) {
      if (at + 16 > to) break;
      size = bigEndian(&data[at + 8], 8);
      header = 16;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < header || size > to - at) break;
    boxes.push_back({std::string_view(reinterpret_cast<const char*>(&data[at + 4]), 4), at + header,
                     at + static_cast<std::size_t>(size)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

const Box* child(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

}  // namespace

std::optional<std::int64_t> movVideoFrames(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return std::nullopt;
  // Top-level boxes are walked by their headers alone; only the index ("moov") is read whole.
  std::vector<unsigned char> moov;
  unsigned char header[16];
  std::uint64_t at = 0;
  while (file.seekg(static_cast<std::streamoff>(at)) &&
         file.read(reinterpret_cast<char*>(header), 8)) {
    std::uint64_t size = bigEndian(header, 4);
    std::uint64_t headerSize = 8;
    if (size == 1) {
      if (!file.read(reinterpret_cast<char*>(header + 8), 8)) return std::nullopt;
      size = bigEndian(header + 8, 8);
      headerSize = 16;
    }
    if (size < headerSize) return std::nullopt;  // 0 ("to the end") only ever holds the media
    if (std::memcmp(header + 4, "moov", 4) == 0) {
      if (size > (64u << 20)) return std::nullopt;
      moov.resize(static_cast<std::size_t>(size - headerSize));
      if (!file.read(reinterpret_cast<char*>(moov.data()),
                     static_cast<std::streamsize>(moov.size()))) {
        return std::nullopt;
      }
      break;
    }
    at += size;
  }
  if (moov.empty()) return std::nullopt;
  for (const Box& trak : boxesIn(moov, 0, moov.size())) {
    if (trak.type != "trak") continue;
    const Box* mdia = child(boxesIn(moov, trak.payload, trak.end), "mdia");
    if (!mdia) continue;
    const std::vector<Box> media = boxesIn(moov, mdia->payload, mdia->end);
    const Box* hdlr = child(media, "hdlr");
    // hdlr: version and flags, pre-defined, then the handler type.
    if (!hdlr || hdlr->end - hdlr->payload < 12 ||
        std::memcmp(&moov[hdlr->payload + 8], "vide", 4) != 0) {
      continue;
    }
    const Box* minf = child(media, "minf");
    const Box* stbl = minf ? child(boxesIn(moov, minf->payload, minf->end), "stbl") : nullptr;
    const Box* stsz = stbl ? child(boxesIn(moov, stbl->payload, stbl->end), "stsz") : nullptr;
    // stsz: version and flags, the common sample size, then the sample count.
    if (!stsz || stsz->end - stsz->payload < 12) return std::nullopt;
    return static_cast<std::int64_t>(bigEndian(&moov[stsz->payload + 8], 4));
  }
  return std::nullopt;
}

}  // namespace crovin
