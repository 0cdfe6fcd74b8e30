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
  // One leftover byte gives two characters and "==", two give three and "=". The bytes FB FF BF
  // split into 62, 63, 62, 63, which covers both symbols of the standard alphabet. The last case
  // passes its length, as a plain literal would end at the first NUL.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"a", "YQ=="},
                                                       {"abc", "YWJj"},
                                                       {"abcd", "YWJjZA=="},
                                                       {"\xFB\xFF\xBF", "+/+/"},
                                                       {std::string("\0\0", 2), "AAA="}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64Encode(bytes), text);
}

class TempAudioTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  // Members are initialised in declaration order, so tmp_ must stay above this line, which reads
  // its path.
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  // Overrides the runtime folder of the machine that runs the tests, so that the path falls under
  // TMPDIR. The runtime folder test sets its own value on top.
  ScopedEnv noRuntimeFolder_{"XDG_RUNTIME_DIR", ""};
  std::string privateFolder_;

  void SetUp() override {
    const auto path = tempAudioPath();
    ASSERT_TRUE(path.ok()) << path.error();
    privateFolder_ = std::filesystem::path(path.value()).parent_path().string();
  }
};

// lstat looks at the name itself, so a link to a suitable folder fails the S_ISDIR test. The mode
// must be exactly 0700: 0755 and 0777 both fail.
bool isPrivateFolderOfOurs(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

TEST_F(TempAudioTest, ThePathIsNamedAfterTheProcessInAPrivateFolder) {
  const auto path = tempAudioPath();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), privateFolder_ + "/crovin_asr_" + std::to_string(::getpid()) + ".mp3");
  EXPECT_EQ(std::filesystem::path(privateFolder_).parent_path(), tmp_.path());
  EXPECT_TRUE(isPrivateFolderOfOurs(privateFolder_));
  // A second call gives the same path, which lets the later read recognise the file that
  // extraction wrote.
  EXPECT_EQ(tempAudioPath().value(), path.value());
}

TEST_F(TempAudioTest, ReadsBase64AndDeletesOnlyTheFileOfThisRun) {
  const std::string path = tempAudioPath().value();
  for (const auto& [bytes, text] :
       {std::pair<std::string, std::string>{"abcd", "YWJjZA=="}, {"abc", "YWJj"}, {"", ""}}) {
    // Written anew in each round, because a successful read deletes the file. An empty file is a
    // success too: it gives empty text and is deleted.
    testing::writeFile(path, bytes);
    EXPECT_EQ(read_and_delete_temp_audio(path).value(), text);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The last round has already deleted the file, so this read meets a missing one.
  EXPECT_EQ(read_and_delete_temp_audio(path).error(),
            "could not read " + path + ": No such file or directory (os error 2)");

  // The same path spelled with a doubled separator is the same path.
  testing::writeFile(path, "abc");
  const std::string doubled =
      privateFolder_ + "//" + std::filesystem::path(path).filename().string();
  EXPECT_EQ(read_and_delete_temp_audio(doubled).value(), "YWJj");
}

TEST_F(TempAudioTest, RefusesOtherPathsAndLeavesThemAlone) {
  const std::string path = tempAudioPath().value();
  const std::string lookalikes[] = {
      tmp_.file(std::filesystem::path(path).filename().string()),  // other folder
      privateFolder_ + "/crovin_asr_1.mp3",                        // another run's name
      path + ".bak",
  };
  for (const auto& other : lookalikes) {
    testing::writeFile(other, "keep");
    // A refusal must come before any deletion, so the content is checked as well as the result.
    const auto result = read_and_delete_temp_audio(other);
    EXPECT_FALSE(result.ok()) << other;
    EXPECT_EQ(testing::readFile(other), "keep");
  }
}

TEST_F(TempAudioTest, DoesNotFollowALinkPlantedAtTheName) {
  const std::string path = tempAudioPath().value();
  const std::string victim = tmp_.file("victim.txt");
  testing::writeFile(victim, "secret");
  // The link sits at exactly the expected path, so comparing paths cannot reject it. The expected
  // error is ELOOP, 40 on Linux, which an open that refuses links gives.
  std::filesystem::create_symlink(victim, path);
  EXPECT_EQ(read_and_delete_temp_audio(path).error(),
            "could not read " + path + ": Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(testing::readFile(victim), "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// Another user can make any fixed name in a shared temporary folder first, and in a sticky /tmp
// it can then never be removed: none of these may block extraction.
TEST_F(TempAudioTest, NamesTakenFirstByOthersDoNotBlockIt) {
  const std::string fixed = tmp_.file("crovin-" + std::to_string(::geteuid()));
  std::filesystem::create_directory(tmp_.file("elsewhere"));
  for (const auto& take : std::vector<std::function<void()>>{
           [&] { testing::writeFile(fixed, "not a folder"); },
           [&] {
             std::filesystem::create_directory(fixed);
             ::chmod(fixed.c_str(), 0777);
           },
           [&] { std::filesystem::create_directory_symlink(tmp_.file("elsewhere"), fixed); },
       }) {
    // Removes a file, an empty folder or the link itself, never the link's target, so "elsewhere"
    // survives for the check below. When nothing has the name it returns false and does not throw.
    std::filesystem::remove(fixed);
    take();
    std::filesystem::remove_all(privateFolder_);  // a fresh start, as in a new run
    const auto path = tempAudioPath();
    ASSERT_TRUE(path.ok()) << path.error();
    // Remembered so that the next round deletes this folder and again has to choose one while the
    // name is taken.
    privateFolder_ = std::filesystem::path(path.value()).parent_path().string();
    EXPECT_NE(privateFolder_, fixed);
    EXPECT_TRUE(isPrivateFolderOfOurs(privateFolder_)) << privateFolder_;
    // Anything in here would mean that the planted link had been followed.
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.file("elsewhere")));
  }
}

TEST_F(TempAudioTest, UsesTheUsersRuntimeFolderWhenItIsPrivate) {
  TempDir runtime;
  ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().string()};
  ::chmod(runtime.path().c_str(), 0700);
  // Inside the user's own runtime folder the plain name "crovin" is enough, with no user number in
  // it.
  EXPECT_EQ(tempAudioPath().value(),
            runtime.file("crovin/crovin_asr_" + std::to_string(::getpid()) + ".mp3"));
  EXPECT_TRUE(isPrivateFolderOfOurs(runtime.file("crovin")));

  // A runtime folder others can open is no better than /tmp.
  ::chmod(runtime.path().c_str(), 0755);
  // The fallback is the very folder that SetUp was given, not a second new one.
  EXPECT_EQ(std::filesystem::path(tempAudioPath().value()).parent_path(),
            std::filesystem::path(privateFolder_));
}

}  // namespace
}  // namespace crovin
