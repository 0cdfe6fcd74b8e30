// The temporary speech-audio file: its private folder, Base64, and which paths may be read and
// deleted. No tool runs here.
#include "ffmpeg/audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  std::string private_folder = tmp.file("crovin-" + std::to_string(::geteuid()));
};

TEST_F(TempAudioTest, ThePathIsNamedAfterTheProcessInAPrivateFolder) {
  const auto path = temp_audio_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), private_folder + "/crovin_asr_" + std::to_string(::getpid()) + ".mp3");
  struct stat info {};
  ASSERT_EQ(::lstat(private_folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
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

TEST_F(TempAudioTest, RefusesAFolderOthersCanWriteOrALinkInItsPlace) {
  std::filesystem::create_directory(private_folder);
  ::chmod(private_folder.c_str(), 0777);
  EXPECT_EQ(extract_audio("in.mp4").error(),
            "could not use the temporary folder " + private_folder + ": other users can open it");
  std::filesystem::remove(private_folder);

  std::filesystem::create_directory(tmp.file("elsewhere"));
  ::chmod(tmp.file("elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(tmp.file("elsewhere"), private_folder);
  EXPECT_EQ(temp_audio_path().error(),
            "could not use the temporary folder " + private_folder + ": it is not a folder");
}

}  // namespace
}  // namespace crovin
