// The temporary speech-audio file: its private folder, Base64, and which paths may be read and
// deleted. No tool runs here.
#include "ffmpeg/audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "test_support.h"

namespace crovin {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(Base64, StandardAlphabetWithPadding) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"a", "YQ=="},
                                                       {"abc", "YWJj"},
                                                       {"abcd", "YWJjZA=="},
                                                       {"\xFB\xFF\xBF", "+/+/"},
                                                       {std::string("\0\0", 2), "AAA="}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text);
}

class TempAudioTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  ScopedEnv no_runtime_folder{"XDG_RUNTIME_DIR", ""};
  std::string private_folder;

  void SetUp() override {
    const auto path = temp_audio_path();
    ASSERT_TRUE(path.ok()) << path.error();
    private_folder = std::filesystem::path(path.value()).parent_path().string();
  }
};

bool is_private_folder_of_ours(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

TEST_F(TempAudioTest, ThePathIsNamedAfterTheProcessInAPrivateFolder) {
  const auto path = temp_audio_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), private_folder + "/crovin_asr_" + std::to_string(::getpid()) + ".mp3");
  EXPECT_EQ(std::filesystem::path(private_folder).parent_path(), tmp.path());
  EXPECT_TRUE(is_private_folder_of_ours(private_folder));
  EXPECT_EQ(temp_audio_path().value(), path.value());
}

TEST_F(TempAudioTest, ReadsBase64AndDeletesOnlyTheFileOfThisRun) {
  const std::string path = temp_audio_path().value();
  for (const auto& [bytes, text] :
       {std::pair<std::string, std::string>{"abcd", "YWJjZA=="}, {"abc", "YWJj"}, {"", ""}}) {
    testing::write_file(path, bytes);
    EXPECT_EQ(read_and_delete_temp_audio(path).value(), text);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(read_and_delete_temp_audio(path).error(),
            "could not read " + path + ": No such file or directory (os error 2)");

  // The same path spelled with a doubled separator is the same path.
  testing::write_file(path, "abc");
  const std::string doubled =
      private_folder + "//" + std::filesystem::path(path).filename().string();
  EXPECT_EQ(read_and_delete_temp_audio(doubled).value(), "YWJj");
}

TEST_F(TempAudioTest, RefusesOtherPathsAndLeavesThemAlone) {
  const std::string path = temp_audio_path().value();
  const std::string lookalikes[] = {
      tmp.file(std::filesystem::path(path).filename().string()),  // other folder
      private_folder + "/crovin_asr_1.mp3",                       // another run's name
      path + ".bak",
  };
  for (const auto& other : lookalikes) {
    testing::write_file(other, "keep");
    const auto result = read_and_delete_temp_audio(other);
    EXPECT_FALSE(result.ok()) << other;
    EXPECT_EQ(testing::read_file(other), "keep");
  }
}

TEST_F(TempAudioTest, DoesNotFollowALinkPlantedAtTheName) {
  const std::string path = temp_audio_path().value();
  const std::string victim = tmp.file("victim.txt");
  testing::write_file(victim, "secret");
  std::filesystem::create_symlink(victim, path);
  EXPECT_EQ(read_and_delete_temp_audio(path).error(),
            "could not read " + path + ": Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(testing::read_file(victim), "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// Another user can make any fixed name in a shared temporary folder first, and in a sticky /tmp
// it can then never be removed: none of these may block extraction.
TEST_F(TempAudioTest, NamesTakenFirstByOthersDoNotBlockIt) {
  const std::string fixed = tmp.file("crovin-" + std::to_string(::geteuid()));
  std::filesystem::create_directory(tmp.file("elsewhere"));
  for (const auto& take : std::vector<std::function<void()>>{
           [&] { testing::write_file(fixed, "not a folder"); },
           [&] {
             std::filesystem::create_directory(fixed);
             ::chmod(fixed.c_str(), 0777);
           },
           [&] { std::filesystem::create_directory_symlink(tmp.file("elsewhere"), fixed); },
       }) {
    std::filesystem::remove(fixed);
    take();
    std::filesystem::remove_all(private_folder);  // a fresh start, as in a new run
    const auto path = temp_audio_path();
    ASSERT_TRUE(path.ok()) << path.error();
    private_folder = std::filesystem::path(path.value()).parent_path().string();
    EXPECT_NE(private_folder, fixed);
    EXPECT_TRUE(is_private_folder_of_ours(private_folder)) << private_folder;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("elsewhere")));
  }
}

TEST_F(TempAudioTest, UsesTheUsersRuntimeFolderWhenItIsPrivate) {
  TempDir runtime;
  ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", runtime.path().string()};
  ::chmod(runtime.path().c_str(), 0700);
  EXPECT_EQ(temp_audio_path().value(),
            runtime.file("crovin/crovin_asr_" + std::to_string(::getpid()) + ".mp3"));
  EXPECT_TRUE(is_private_folder_of_ours(runtime.file("crovin")));

  // A runtime folder others can open is no better than /tmp.
  ::chmod(runtime.path().c_str(), 0755);
  EXPECT_EQ(std::filesystem::path(temp_audio_path().value()).parent_path(),
            std::filesystem::path(private_folder));
}

}  // namespace
}  // namespace crovin
