// A stand-in for ffmpeg and ffprobe in tests. The tests copy it under those names into a folder
// named by CVORIN_FFMPEG_DIR and pick its behaviour through the environment it inherits:
//   CROVIN_FAKE_ARGS_FILE  write every argument, one per line, to this file first
//   CROVIN_FAKE_MODE       one of
//     exit:N          exit with code N
//     invalid-utf8    print a report with a byte that is not UTF-8, exit 0
//     stderr:FILE     copy FILE to standard error, exit 0
//     replay:FILE     copy FILE to standard output line by line; a line "#sleep N" sleeps N ms
//                     instead, "#exit N" ends with code N (default 0)
//     flood:MB        write MB megabytes to both standard output and standard error, exit 0
//     sleep           sleep until killed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

int replay(const std::string& path) {
  std::ifstream script(path, std::ios::binary);
  std::string line;
  int code = 0;
  while (std::getline(script, line)) {
    if (line.rfind("#sleep ", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(line.substr(7))));
    } else if (line.rfind("#exit ", 0) == 0) {
      code = std::stoi(line.substr(6));
    } else {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  }
  return code;
}

int flood(int megabytes) {
  const std::string block(64 * 1024, 'x');
  for (int i = 0; i < megabytes * 16; ++i) {
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fwrite(block.data(), 1, block.size(), stderr);
  }
  std::puts("\nend");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* argsFile = std::getenv("CROVIN_FAKE_ARGS_FILE")) {
    std::ofstream out(argsFile, std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  const char* modeValue = std::getenv("CROVIN_FAKE_MODE");
  const std::string mode = modeValue ? modeValue : "exit:0";
  const auto colon = mode.find(':');
  const std::string name = mode.substr(0, colon);
  const std::string value = colon == std::string::npos ? "" : mode.substr(colon + 1);
  if (name == "exit") return std::stoi(value);
  if (name == "invalid-utf8") {
    std::fputs("{\"name\": \"caf\xC3\xA9 \xE9t\xC3\xA9\"}\n", stdout);
    return 0;
  }
  if (name == "stderr") {
    std::ifstream in(value, std::ios::binary);
    std::cerr << in.rdbuf();
    return 0;
  }
  if (name == "replay") return replay(value);
  if (name == "flood") return flood(std::stoi(value));
  if (name == "sleep") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 99;
}
