// Installing an update on Linux: the new executable takes the running program's place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform.h"
#include "updates.h"

namespace quib {
namespace {

namespace fs = std::filesystem;

class SelfUpdate : public ::testing::Test {
 protected:
  SelfUpdate() {
    // `mkdtemp` writes the unique name over the X's, so it needs a string it may modify.
    std::string pattern = (fs::temp_directory_path() / "quib-self-update-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    program = folder / "quib";
    std::ofstream(program) << "the old program";
    // Mode 0700 differs on purpose from the 0755 expected after an update, so a mode merely left
    // over from the old file would be noticed.
    fs::permissions(program, fs::perms::owner_all);
  }
  ~SelfUpdate() override { fs::remove_all(folder); }

  // Comparing the whole set of names reveals a temporary file left beside the program.
  std::set<std::string> left() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder;
  fs::path program;
};

TEST_F(SelfUpdate, PutsTheNewExecutableInThePlaceOfTheProgramAndStartsItAsBefore) {
  auto installer = updateInstaller(QString::fromStdString(program.string()),
                                   {QStringLiteral("--autostart"), QStringLiteral("two words")});
  ASSERT_NE(installer, nullptr);
  auto launch = installer->stage("the new program");
  ASSERT_TRUE(launch) << launch.error().message;
  EXPECT_EQ(launch->program, program.string());
  // The argument with a space must stay one element, not be split or quoted.
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"--autostart", "two words"}));
  std::ifstream replaced(program);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "the new program");
  struct stat status {};
  ASSERT_EQ(::stat(program.c_str(), &status), 0);
  // The mask drops the file type bits but keeps set-user-ID, set-group-ID and sticky, so the
  // permissions must be 0755 exactly.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(left(), (std::set<std::string>{"quib"}));
}

TEST_F(SelfUpdate, AFailureLeavesNoPartOfTheUpdateBehind) {
  auto installer = updateInstaller(QString::fromStdString(program.string()), {});
  ASSERT_NE(installer, nullptr);
  // The program's path became a folder with something in it: the rename cannot replace it.
  fs::remove(program);
  fs::create_directory(program);
  std::ofstream(program / "kept") << "";
  auto launch = installer->stage("the new program");
  ASSERT_FALSE(launch);
  // `EISDIR` is 21 on Linux, hence 0x00000015.
  EXPECT_EQ(launch.error().message,
            "the update could not replace " + program.string() + ": Is a directory (0x00000015)");
  // The one name left is the folder that took the program's path; the new file written for the
  // rename is gone.
  EXPECT_EQ(left(), (std::set<std::string>{"quib"}));

  // With the parent folder gone, the same installer fails a step earlier, when it creates the new
  // file.
  fs::remove_all(folder);
  launch = installer->stage("the new program");
  ASSERT_FALSE(launch);
  EXPECT_EQ(launch.error().message, "the update could not be created in " + folder.string() +
                                        ": No such file or directory (0x00000002)");
}

TEST_F(SelfUpdate, IsUnavailableWithoutAProgramFile) {
  // No path, a folder and a missing file each give a null installer when it is requested, before
  // there is anything to stage.
  EXPECT_EQ(updateInstaller(QString(), {}), nullptr);
  EXPECT_EQ(updateInstaller(QString::fromStdString(folder.string()), {}), nullptr);
  EXPECT_EQ(updateInstaller(QString::fromStdString((folder / "missing").string()), {}), nullptr);
}

}  // namespace
}  // namespace quib
