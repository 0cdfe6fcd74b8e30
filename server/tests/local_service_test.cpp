// The editor's start of its own crovin-server, against the real service program.
#include "lib/local_service.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace crovin {
namespace {

namespace fs = std::filesystem;

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks for any free port; 0 back means none was had, and the test then fails.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return 0;
  }
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// A private data folder for the started service (it inherits the environment) and options that
// point at a free port, with a short idle time so the test also sees it stop by itself.
class LocalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("crovin-local-service-" + std::to_string(::getpid()) +
                                           "-" + std::to_string(freePort()));
    fs::create_directories(folder_);
    ::setenv("CROVIN_SERVER_DATA", (folder_ / "data").c_str(), 1);
    options_.port = freePort();
    options_.program = CROVIN_SERVER_PROGRAM;
    options_.lockPath = (folder_ / "crovin-server.lock").string();
    options_.idleExitSeconds = 2;
  }
  void TearDown() override {
    ::unsetenv("CROVIN_SERVER_DATA");
    waitUntilGone();
    fs::remove_all(folder_);
  }
  // The started service stops once nobody asked it anything for its idle time. Looked for with
  // a bare connection, which is not a request and so does not keep it up.
  bool waitUntilGone() {
    for (int i = 0; i < 200; ++i) {
      if (!listening(options_.port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  fs::path folder_;
  LocalServiceOptions options_;
};

TEST(LocalServiceAddress, OnlyTheLocalDefaultCounts) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {
      {"", true},  // the page's built-in default
      {"http://127.0.0.1:54321", true},
      {"http://127.0.0.1:54321/", true},
      {"http://127.0.0.1:9", false},
      {"http://localhost:54321", false},
      {"https://example.supabase.co", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pointsAtLocalService(c.url), c.local) << c.url;
}

TEST_F(LocalServiceTest, StartsWhenNothingAnswersThenReusesItAndItStopsWhenIdle) {
  ASSERT_FALSE(localServiceAnswers(options_));
  const auto first = ensureLocalService(options_);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), LocalServiceStart::started);
  // The service made its per-user key before it answered, so the editor can read it next.
  EXPECT_TRUE(fs::exists(folder_ / "data" / "public-key"));

  const auto second = ensureLocalService(options_);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), LocalServiceStart::alreadyRunning);

  EXPECT_TRUE(waitUntilGone()) << "the service should stop after its idle time";
}

TEST_F(LocalServiceTest, EditorsStartingTogetherStartOneService) {
  std::vector<std::future<Result<LocalServiceStart>>> editors;
  for (int i = 0; i < 4; ++i) {
    editors.push_back(
        std::async(std::launch::async, [this] { return ensureLocalService(options_); }));
  }
  int started = 0;
  for (auto& editor : editors) {
    const auto result = editor.get();
    ASSERT_TRUE(result.ok()) << result.error();
    if (result.value() == LocalServiceStart::started) ++started;
  }
  EXPECT_EQ(started, 1);
}

TEST_F(LocalServiceTest, AKeepAliveHoldsAnIdleServiceUp) {
  ASSERT_TRUE(ensureLocalService(options_).ok());
  {
    LocalServiceKeepAlive keep(options_, 1);
    std::this_thread::sleep_for(std::chrono::seconds(4));  // twice the idle time
    EXPECT_TRUE(localServiceAnswers(options_));
  }
  EXPECT_TRUE(waitUntilGone());
}

TEST_F(LocalServiceTest, AMissingProgramIsNamed) {
  options_.program = (folder_ / "no-such-server").string();
  const auto result = ensureLocalService(options_);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("no-such-server"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace crovin
