/*
 * Checks how a download gets its file name: the suggestion is reduced to its last path part,
 * cleaned and, if the name is taken, numbered. A callback answers whether a name is taken, here
 * from a set or with a constant.
 */
#include "download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quib {
namespace {

TEST(DownloadNames, NumbersATakenNameBeforeItsExtension) {
  struct Case {
    std::string suggested;
    std::set<std::string> folder;
    std::string saved;
  };
  // With the plain name, (1) and (2) taken, the result is (3). The number goes before the last
  // dot, so archive.tar.gz gives archive.tar (1).gz. A leading dot starts no extension, so
  // .profile is numbered at its end.
  const std::vector<Case> cases = {
      {"quib-data-x.json", {}, "quib-data-x.json"},
      {"quib-data-x.json", {"quib-data-x.json"}, "quib-data-x (1).json"},
      {"quib-data-x.json",
       {"quib-data-x.json", "quib-data-x (1).json", "quib-data-x (2).json"},
       "quib-data-x (3).json"},
      // Only the name counts as taken, not a neighbour's number.
      {"quib-data.json", {"quib-data (1).json"}, "quib-data.json"},
      {"notes", {"notes"}, "notes (1)"},
      {".profile", {".profile"}, ".profile (1)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
  };
  for (const auto& c : cases) {
    auto saved = downloadFileName(c.suggested,
                                  [&](const std::string& name) { return c.folder.contains(name); });
    ASSERT_TRUE(saved) << c.suggested;
    EXPECT_EQ(saved.value(), c.saved) << c.suggested;
  }
}

TEST(DownloadNames, KeepsTheNameInsideTheFolder) {
  // Slash and backslash both count as separators. After the last one in folder/ nothing remains,
  // which falls back to download, as . and .. do.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\startup.bat", "startup.bat"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"folder/", "download"},
      {"line\nbreak.json", "line_break.json"},
  };
  for (const auto& [suggested, saved] : cases) {
    auto name = downloadFileName(suggested, [](const std::string&) { return false; });
    ASSERT_TRUE(name) << suggested;
    EXPECT_EQ(name.value(), saved) << suggested;
  }
}

TEST(DownloadNames, GivesUpWhenEveryNumberIsTaken) {
  // No name is ever free here, so the call can return only because the numbering has a limit.
  auto name = downloadFileName("full.json", [](const std::string&) { return true; });
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().message, "every numbered name of full.json is taken");
}

}  // namespace
}  // namespace quib
