// The XDG autostart entry over real files in a folder of the test's own: what reads as on, what
// turning on writes (and clears), turning off, and the file errors that come back.

#include "linux/xdg_autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quib {
namespace {

namespace fs = std::filesystem;

// Gives each test a new folder under the system's temporary one and deletes it with its contents
// afterwards, so the user's own autostart entries are not touched.
class XdgAutostart : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string. Afterwards
    // pattern holds the name of the folder it created.
    std::string pattern = (fs::temp_directory_path() / "quib-autostart.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Only builds the path. Neither "config" nor "autostart" exists until write() or turnOn creates
  // them.
  fs::path file() const { return folder_ / "config" / "autostart" / "app.quib.desktop"; }

  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next read. Opening it also drops the old contents, which lets table rows reuse one path.
    std::ofstream(path) << text;
  }

  std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Lists everything beside the entry, so a temporary file left by turnOn would show up.
  std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
};

std::string message(const Result<void>& result) {
  return result ? "ok" : result.error().message;
}

// Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off, but only as a key of the
// [Desktop Entry] group. The rows pin the parsing: spaces around the equals sign and CRLF line
// ends are tolerated, while comments, "Hidden[de]" and keys of a later group don't count.
TEST_F(XdgAutostart, ReadsOnOnlyWhenTheFileIsThereAndNoDesktopSwitchTurnsItOff) {
  const std::string head = "[Desktop Entry]\nType=Application\nName=Quib\nExec=quib --autostart\n";
  struct Case {
    const char* name;
    std::string text;
    bool on;
  };
  const std::vector<Case> cases = {
      {"the entry as written", head, true},
      {"Hidden=true", head + "Hidden=true\n", false},
      {"Hidden = true, spaced", head + "Hidden = true\n", false},
      {"Hidden=false", head + "Hidden=false\n", true},
      {"GNOME's switch off", head + "X-GNOME-Autostart-enabled=false\n", false},
      {"GNOME's switch on", head + "X-GNOME-Autostart-enabled=true\n", true},
      {"a comment", head + "# Hidden=true\n", true},
      {"a localized key is another key", head + "Hidden[de]=true\n", true},
      {"another group's key", head + "[Desktop Action hide]\nHidden=true\n", true},
      {"the switch before another group", "[Desktop Entry]\r\nHidden=true\r\n[Other]\r\n", false},
  };
  XdgAutostartEntry entry(file());
  // A missing file is a plain "off", not an error.
  EXPECT_EQ(entry.isOn().value(), false) << "no file";
  // One entry object serves all rows, so isOn must read the file anew on each call and keep
  // nothing from the last one.
  for (const Case& c : cases) {
    write(file(), c.text);
    Result<bool> on = entry.isOn();
    ASSERT_TRUE(on) << c.name << ": " << on.error().message;
    EXPECT_EQ(on.value(), c.on) << c.name;
  }
}

TEST_F(XdgAutostart, TurningOnWritesTheEntryAndDropsTheDesktopsSwitch) {
  XdgAutostartEntry entry(file());
  const std::string expected =
      "[Desktop Entry]\nType=Application\nName=Quib\nExec=\"/opt/Quib Beta/quib\" --autostart\n";

  // The autostart folder does not exist yet.
  ASSERT_EQ(message(entry.turnOn("/opt/Quib Beta/quib")), "ok");
  EXPECT_EQ(read(file()), expected);
  EXPECT_TRUE(entry.isOn().value());

  // Switched off in the desktop's settings, then on again in Quib.
  write(file(), expected + "Hidden=true\nX-GNOME-Autostart-enabled=false\n");
  // Confirms that the two switches really turn the entry off, so that the "on" further down is the
  // work of turnOn.
  ASSERT_FALSE(entry.isOn().value());
  ASSERT_EQ(message(entry.turnOn("/opt/Quib Beta/quib")), "ok");
  // The file is rewritten whole and not edited, which is how both switch lines disappear.
  EXPECT_EQ(read(file()), expected);
  EXPECT_TRUE(entry.isOn().value());
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"app.quib.desktop"});
}

TEST_F(XdgAutostart, TurningOffDeletesTheEntryAndNothingToDeleteIsSuccess) {
  XdgAutostartEntry entry(file());
  // Here even the autostart folder is missing, and that too counts as nothing to delete.
  EXPECT_EQ(message(entry.turnOff()), "ok");
  ASSERT_EQ(message(entry.turnOn("/usr/bin/quib")), "ok");
  EXPECT_EQ(message(entry.turnOff()), "ok");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(entry.isOn().value());
}

// Codes are errno values in hex: 0x14 is 20, ENOTDIR; 0x15 is 21, EISDIR; 0x54 is 84, EILSEQ. isOn
// must report the first two instead of answering "off", since only a missing file means that.
TEST_F(XdgAutostart, FileErrorsComeBackWithTheSystemsText) {
  // The config folder is a file: nothing can be read or written under it.
  write(folder_ / "config", "not a folder");
  XdgAutostartEntry blocked(file());
  EXPECT_EQ(blocked.isOn().error().message, "Not a directory (0x00000014)");
  EXPECT_EQ(message(blocked.turnOn("/usr/bin/quib")), "Not a directory (0x00000014)");
  EXPECT_EQ(message(blocked.turnOff()), "Not a directory (0x00000014)");

  // The entry's own name is taken by a folder.
  const fs::path taken = folder_ / "other" / "autostart" / "app.quib.desktop";
  // The folder is empty, so a general remove such as fs::remove would delete it. turnOff must
  // refuse it instead.
  fs::create_directories(taken);
  XdgAutostartEntry entry(taken);
  EXPECT_EQ(entry.isOn().error().message, "Is a directory (0x00000015)");
  EXPECT_EQ(message(entry.turnOn("/usr/bin/quib")), "Is a directory (0x00000015)");
  EXPECT_EQ(message(entry.turnOff()), "Is a directory (0x00000015)");
  // The one entry counted is the folder itself. A second would be a partial file from the failed
  // turnOn.
  EXPECT_EQ(std::distance(fs::directory_iterator(taken.parent_path()), {}), 1)
      << "the partial file is left behind";

  // A path that is no UTF-8 has no place in a desktop entry.
  XdgAutostartEntry fresh(file().string() + ".x");
  // Here "config" is still the plain file from the first part. Left in place, it could make turnOn
  // fail with "Not a directory" and hide the encoding error this step is about.
  fs::remove(folder_ / "config");
  EXPECT_EQ(message(fresh.turnOn("/opt/Qu\xFFib/quib")),
            "Invalid or incomplete multibyte or wide character (0x00000054)");
  // The path is refused without leaving an entry behind.
  EXPECT_FALSE(fs::exists(file().string() + ".x"));
}

// Two layers of escaping apply. Inside the quoted argument a backslash goes before a double quote,
// backtick, dollar sign or backslash, and then each backslash is doubled for the string value: a\b
// becomes a\\b, then a\\\\b. A newline is escaped only in the second layer, so it ends up as \n
// with one backslash. A percent sign is doubled because a single one would start a field code.
TEST(AutostartExec, QuotesThePathByTheDesktopEntryRules) {
  struct Case {
    std::string path;
    // Raw strings show the text as it stands in the file, with every backslash counted once.
    std::string exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/quib", R"("/usr/bin/quib" --autostart)"},
      {"/opt/Quib Beta/quib", R"("/opt/Quib Beta/quib" --autostart)"},
      {R"(/opt/say "hi"/quib)", R"("/opt/say \\"hi\\"/quib" --autostart)"},
      {"/opt/$HOME/`x`/quib", R"("/opt/\\$HOME/\\`x\\`/quib" --autostart)"},
      // One backslash: escaped for the argument, then both for the string value.
      {R"(/opt/a\b/quib)", R"("/opt/a\\\\b/quib" --autostart)"},
      {"/opt/100%/quib", R"("/opt/100%%/quib" --autostart)"},
      {"/opt/a\nb\tc/quib", R"("/opt/a\nb\tc/quib" --autostart)"},
      {"/opt/it's (new); a|b & c*/quib", R"("/opt/it's (new); a|b & c*/quib" --autostart)"},
  };
  for (const Case& c : cases) EXPECT_EQ(autostartExec(c.path), c.exec) << c.path;
}

// An absolute config folder is used as it is. One that is unset, empty or relative is ignored in
// favour of .config under the home folder.
TEST(AutostartFile, FollowsTheBaseDirectoryRules) {
  EXPECT_EQ(autostartFile("/cfg", "/home/ada", "app.quib.desktop"),
            "/cfg/autostart/app.quib.desktop");
  // The cast gives nullptr the same type as the literals. Without it the braced list has no single
  // element type to deduce.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
    EXPECT_EQ(autostartFile(ignored, "/home/ada", "app.quib.desktop"),
              "/home/ada/.config/autostart/app.quib.desktop")
        << (ignored ? ignored : "unset");
  }
}

}  // namespace
}  // namespace quib
