/*
 * Checks how the JSON text that ffprobe prints becomes a MediaInfo. One table covers the fraction
 * reader by itself; the other tests pass whole reports to parseProbeResult, mostly through the
 * parse helper. Two of them compare the dumped JSON, where key order and number format count too,
 * and the rest read fields of the struct. A report that lacks a value still succeeds, with 0,
 * false or "unknown" in its place, while text that is not JSON gives an error.
 */
#include "crovin/probe.h"

#include <gtest/gtest.h>

namespace crovin {
namespace {

// The rate is the first number over the second: 24000/1001 is 23.976 and gives 23.98, and 1/8 is
// 0.125 and goes up to 0.13. A missing part or a zero denominator gives 0, and so does a numerator
// that is not a decimal number to its end, such as 30abc or 0x1E. A third part is ignored.
TEST(ParseFrameRate, ReadsRatesToTwoDecimals) {
  const struct {
    std::optional<std::string> rate;
    double fps;
  } cases[] = {
      {"30000/1001", 29.97},
      {"24000/1001", 23.98},
      {"60000/1001", 59.94},
      {"25/1", 25},
      {" 30 / 1 ", 30},
      {"50/2/7", 25},
      {"1/3", 0.33},
      {"1/8", 0.13},
      {"0/0", 0},
      {"30/0", 0},
      {"abc/1", 0},
      {"25", 0},
      {"", 0},
      {std::nullopt, 0},
      {"30abc/1", 0},
      {"/1", 0},
      {"0x1E/1", 0},
      {"inf/1", 0},
      {"2.5e1/1", 25},
  };
  // The null row has no text to print, hence value_or in the failure message.
  for (const auto& c : cases)
    EXPECT_EQ(parseFrameRate(c.rate), c.fps) << c.rate.value_or("(absent)");
}

// A failed read marks the test as failed but does not stop it: the caller gets a default
// MediaInfo, so value() is not called on an error.
MediaInfo parse(const std::string& report) {
  Result<MediaInfo> info = parseProbeResult(report);
  EXPECT_TRUE(info.ok()) << info.error();
  return info.ok() ? info.value() : MediaInfo{};
}

// Streams are chosen by codec_type, not by position: the audio comes first here. The average rate
// wins over r_frame_rate, so fps is 29.97 and not 30.
TEST(ParseProbeResult, TakesTheFirstVideoAndAudioStreams) {
  const MediaInfo info = parse(R"({"streams":[
      {"codec_type":"audio","codec_name":"aac"},
      {"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"avg_frame_rate":"30000/1001","r_frame_rate":"30/1"},
      {"codec_type":"video","codec_name":"mjpeg","width":320,"height":240,"avg_frame_rate":"1/1"}],
      "format":{"duration":"20.000000"}})");
  EXPECT_EQ(
      toJson(info).dump(),
      R"({"durationSec":20,"width":1920,"height":1080,"fps":29.97,"hasAudio":true,"videoCodec":"h264"})");
}

// Null counts as missing, but a value that is present is kept even if useless: an average rate of
// "0/0" gives 0 and the real rate of 25 is not tried. Durations are read more loosely than rates,
// so "7.25s" gives 7.25.
TEST(ParseProbeResult, FallsBackOnlyWhereTheReportIsSilent) {
  const struct {
    const char* name;
    const char* report;
    const char* info;
  } cases[] = {
      {"no streams", R"({"format":{"duration":"12.5"}})",
       R"({"durationSec":12.5,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"streams null", R"({"streams":null})",
       R"({"durationSec":0,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"duration 0 and missing rates",
       R"({"streams":[{"codec_type":"video","width":null}],"format":{"duration":"0"}})",
       R"({"durationSec":0,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"average rate null uses the real rate",
       R"({"streams":[{"codec_type":"video","avg_frame_rate":null,"r_frame_rate":"25/1"}]})",
       R"({"durationSec":0,"width":0,"height":0,"fps":25,"hasAudio":false,"videoCodec":"unknown"})"},
      {"average rate 0/0 stays 0",
       R"({"streams":[{"codec_type":"video","avg_frame_rate":"0/0","r_frame_rate":"25/1"}]})",
       R"({"durationSec":0,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      // A duration text that does not start with a number reads as no duration.
      {"duration not a number", R"({"format":{"duration":"N/A"}})",
       R"({"durationSec":0,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"duration with trailing text", R"({"format":{"duration":"7.25s"}})",
       R"({"durationSec":7.25,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"duration empty", R"({"format":{"duration":""}})",
       R"({"durationSec":0,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"duration too large", R"({"format":{"duration":"1e999"}})",
       R"({"durationSec":0,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"not an object", R"([1,2])",
       R"({"durationSec":0,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(parse(c.report)).dump(), c.info) << c.name;
}

// A phone's portrait recording: landscape frames and a rotation that FFmpeg applies on decoding.
TEST(ParseProbeResult, GivesTheSizeOfThePictureAsItIsShown) {
  const struct {
    const char* name;
    // Members spliced into a video stream that is already 1920x1080, so a fragment needs no braces
    // or leading comma.
    const char* stream;
    int width;
    int height;
  } cases[] = {
      {"display matrix, a quarter turn",
       R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}])", 1080, 1920},
      {"display matrix, three quarters", R"("side_data_list":[{"rotation":270}])", 1080, 1920},
      {"display matrix, upside down", R"("side_data_list":[{"rotation":180}])", 1920, 1080},
      {"older rotate tag", R"("tags":{"rotate":"90"})", 1080, 1920},
      {"rotate tag that is not a number", R"("tags":{"rotate":"left"})", 1920, 1080},
      {"no rotation", R"("tags":{})", 1920, 1080},
  };
  for (const auto& c : cases) {
    const MediaInfo info =
        parse(std::string(R"({"streams":[{"codec_type":"video","width":1920,"height":1080,)") +
              c.stream + "}]}");
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
  }
}

// What the service plans its analysis by: whether there is a picture to look at (album art is
// not one) and the rate the audio is read at.
TEST(ParseProbeResult, TellsARealVideoFromACoverPictureAndReadsTheSampleRate) {
  const struct {
    const char* name;
    const char* report;
    // A cover picture does not end the search: the second row has its real video after one.
    bool hasVideo;
    int audioSampleRate;
  } cases[] = {
      {"music with album art",
       R"({"streams":[{"codec_type":"audio","sample_rate":"44100"},
           {"codec_type":"video","disposition":{"attached_pic":1}}]})",
       false, 44100},
      {"a video after the cover picture",
       R"({"streams":[{"codec_type":"video","disposition":{"attached_pic":1}},
           {"codec_type":"video","disposition":{"attached_pic":0}}]})",
       true, 0},
      {"the first audio stream's rate",
       R"({"streams":[{"codec_type":"audio","sample_rate":"48000"},
           {"codec_type":"audio","sample_rate":"8000"}]})",
       false, 48000},
      {"a rate that is not a number", R"({"streams":[{"codec_type":"audio","sample_rate":"N/A"}]})",
       false, 0},
  };
  for (const auto& c : cases) {
    const MediaInfo info = parse(c.report);
    EXPECT_EQ(info.hasVideo, c.hasVideo) << c.name;
    EXPECT_EQ(info.audioSampleRate, c.audioSampleRate) << c.name;
  }
}

TEST(ParseProbeResult, FailsWithTheReadersMessageOnTextThatIsNotJson) {
  Result<MediaInfo> info = parseProbeResult("ffprobe: not json");
  ASSERT_FALSE(info.ok());
  // Looks for a part of the message, so the position and detail around it may change.
  EXPECT_NE(info.error().find("parse error"), std::string::npos) << info.error();
  EXPECT_FALSE(parseProbeResult("").ok());
}

}  // namespace
}  // namespace crovin
