// The update facility against signatures made by the minisign command itself.

#include "updates.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "attention.h"
#include "commands.h"
#include "minisign.h"
#include "update_release.h"
#include "vault.h"

namespace quib {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string, so
// a missing signature shows up later as a failed check.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before a command started next reads it.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string base64(std::string_view bytes) {
  // The encoded length counts padding and the terminating NUL: three bytes need 5, of which 4
  // remain after the resize below. libsodium insists on room for that NUL.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string quotedForShell(const std::string& text) {
  std::string quoted = "'";
  // Inside single quotes only the quote itself is special. It closes the string, adds an escaped
  // quote and opens it again, so `it's` becomes `'it'\''s'`. Tabs in a trusted comment pass
  // through unchanged.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Key pairs and signatures from the minisign command, in a folder of the test's own.
class Minisign {
 public:
  // The folder holds the private keys as well, and the destructor removes it with everything in
  // it.
  Minisign() {
    std::string pattern = (fs::temp_directory_path() / "quib-minisign-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
  }
  ~Minisign() { fs::remove_all(folder_); }

  // A key pair without a password; gives the public key setting (base64 of the key file).
  std::string generate(const std::string& name) {
    run("minisign -G -W -f -p " + path(name + ".pub") + " -s " + path(name + ".key"));
    return base64(readFile(folder_ / (name + ".pub")));
  }

  // The `signature` of a manifest: base64 of the signature file of `bytes`.
  std::string sign(const std::string& key, std::string_view bytes, const std::string& trusted,
                   bool legacy = false) {
    // Each call reuses the same two file names, so calls must not overlap. The earlier signature
    // is deleted first; if the command then fails, an empty text is returned and not the signature
    // of other content.
    writeFile(folder_ / "installer", bytes);
    fs::remove(folder_ / "installer.minisig");
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + path(key + ".key") + " -m " +
        path("installer") + " -x " + path("installer.minisig") + " -t " + quotedForShell(trusted));
    return base64(readFile(folder_ / "installer.minisig"));
  }

 private:
  // The result is quoted for a command line and is no usable path for file functions; those take
  // `folder_ / name` directly.
  std::string path(const std::string& name) const {
    return quotedForShell((folder_ / name).string());
  }
  static void run(const std::string& command) {
    // Input comes from `/dev/null`, so a prompt cannot hang the tests. The assertion leaves only
    // this function: the test is marked as failed, but `generate` and `sign` carry on and read
    // whatever file there is.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
  }

  fs::path folder_;
};

// For texts known to be valid base64, such as what `sign` returns; there is no handling of a
// decoding failure.
std::string decoded(const std::string& text) {
  return decodeBase64(text).value();
}

// The script text is 30 bytes long, and 4096 equal bytes follow it, so the byte at index 100 that
// a test corrupts lies in this filler.
const std::string kInstaller = "#!/bin/sh\necho 'the new Quib'\n" + std::string(4096, '\x7f');
// The fields are separated by tabs, and the signed version is looked for as a field of its own.
const std::string kTrusted031 = "timestamp:1766000000\tfile:quib\tversion:0.3.1";

// The versions are fixed in the text, so a case that expects it must sign for 0.3.2 and announce
// 0.3.1.
const std::string kMismatch =
    "The update was signed for version 0.3.2 but the update endpoint announced version 0.3.1. The "
    "endpoint response may have been tampered with to force installing a different release.";
const std::string kUnsignedVersion =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

// Makes one trusted and one foreign key pair per test suite, since each takes a run of the
// external command. The members are static and shared by the tests of a suite.
// `UpdateFacilityTest` derives from this class and is a suite of its own, so it goes through the
// setup again and gets new keys.
class UpdateSignatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so that the folder is made when the suite starts and removed when it ends,
    // not at program start and exit.
    peer = new Minisign();
    key = peer->generate("release");
    otherKey = peer->generate("other");
  }
  static void TearDownTestSuite() { delete peer; }

  static inline Minisign* peer = nullptr;
  static inline std::string key;
  static inline std::string otherKey;
};

// Runs `verifyInstaller` over a table in which each refused row spoils one thing and names the
// exact error it must give. Where a row could fail for two reasons, the expected text also fixes
// the order of the checks.
TEST_F(UpdateSignatures, AcceptOnlyTheReleaseKeysSignatureForTheAnnouncedVersion) {
  // Signed once and reused by several rows; later calls to `sign` overwrite the file but not this
  // returned text.
  const std::string good = peer->sign("release", kInstaller, kTrusted031);
  const std::string signatureFile = decoded(good);
  // The trusted comment edited to name another version, without signing it again.
  std::string edited = signatureFile;
  // 13 is the length of `version:0.3.1`. The signature lines stay untouched, so the comment no
  // longer fits the signature over it. The row announces 0.3.1 yet expects the trusted comment
  // error and not `kMismatch`, so the comment must be verified before its version is compared.
  edited.replace(edited.find("version:0.3.1"), 13, "version:0.3.2");
  std::string corrupted = kInstaller;
  // Flips the lowest bit of one byte, from 0x7f to 0x7e, and keeps the length.
  corrupted[100] ^= 0x01;

  struct Case {
    const char* name;
    std::string installer;
    std::string signature;
    std::string publicKey;
    std::string announced;
    std::string error;  // empty: verified
  };
  // Leading v's are ignored on both sides, so `vv0.3.1` fits an announced `v0.3.1`. In `file:quib
  // version:0.3.1` a space stands where a tab should, so the version belongs to the file field and
  // counts as missing. Cutting 20 characters off the end damages just the last line, the global
  // signature, while cutting at the trusted comment leaves too little to be a signature file.
  const std::vector<Case> cases = {
      {"a good release", kInstaller, good, key, "0.3.1", ""},
      {"a legacy signature of the whole file", kInstaller,
       peer->sign("release", kInstaller, kTrusted031, true), key, "0.3.1", ""},
      {"a leading v on either side", kInstaller,
       peer->sign("release", kInstaller, "version:vv0.3.1"), key, "v0.3.1", ""},
      {"signed for another version", kInstaller,
       peer->sign("release", kInstaller, "timestamp:1766000000\tversion:0.3.2"), key, "0.3.1",
       kMismatch},
      {"no signed version", kInstaller,
       peer->sign("release", kInstaller, "timestamp:1766000000\tfile:quib"), key, "0.3.1",
       kUnsignedVersion},
      {"\"version:\" inside another field", kInstaller,
       peer->sign("release", kInstaller, "file:quib version:0.3.1"), key, "0.3.1",
       kUnsignedVersion},
      {"signed with another key", kInstaller, peer->sign("other", kInstaller, kTrusted031), key,
       "0.3.1", "the update was signed with another key than this program trusts"},
      {"a corrupted byte in the installer", corrupted, good, key, "0.3.1",
       "the update's signature does not match its content"},
      {"an edited trusted comment", kInstaller, base64(edited), key, "0.3.1",
       "the update signature's trusted comment does not match its signature"},
      {"a truncated signature", kInstaller,
       base64(signatureFile.substr(0, signatureFile.size() - 20)), key, "0.3.1",
       "the update signature's global signature is malformed"},
      {"a signature cut before its trusted comment", kInstaller,
       base64(signatureFile.substr(0, signatureFile.find("trusted comment:"))), key, "0.3.1",
       "the update signature is not a minisign signature file"},
      {"a signature that is not base64", kInstaller, "bm90IGEg*c2lnbmF0dXJl", key, "0.3.1",
       "The update signature \"bm90IGEg*c2lnbmF0dXJl\" is not valid base64. It must be the "
       "contents of the installer's .sig file, as a string."},
      {"a public key setting that is no key file", kInstaller, good, base64("Ed123"), "0.3.1",
       "the update public key is not a minisign public key"},
  };
  for (const Case& c : cases) {
    Result<void> verified = verifyInstaller(c.installer, c.signature, c.publicKey, c.announced);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, so `error()` is not called on a
      // success.
      EXPECT_TRUE(verified) << c.name << ": " << verified.error().message;
    } else {
      // Must stop the test, because the next line needs an error to read.
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error().message, c.error) << c.name;
    }
  }
}

TEST(ReleaseManifest, ReadsPlatformsInPreferenceOrderOrTheOneTopLevelDownload) {
  // The more specific key comes first. The manifest below names the plain one first, so choosing
  // the nsis address shows that the order of this list decides.
  const std::vector<std::string> keys = {"windows-x86_64-nsis", "windows-x86_64"};
  auto both =
      parseReleaseManifest(R"({"version":"v0.3.1","notes":"n","pub_date":"2026-12-01T00:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://u/plain","signature":"s1"},
                 "windows-x86_64-nsis":{"url":"https://u/nsis","signature":"s2"}}})");
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_EQ(both->version, "v0.3.1");
  EXPECT_EQ(selectDownload(both.value(), keys)->url, "https://u/nsis");
  EXPECT_EQ(selectDownload(both.value(), {"windows-x86_64"})->url, "https://u/plain");
  // The error repeats the keys that were looked for, not those the manifest offers.
  auto none = selectDownload(both.value(), {"linux-x86_64"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "the release has no download for this platform (looked for linux-x86_64)");

  auto single =
      parseReleaseManifest(R"({"version":"0.3.1","url":"https://u/one","signature":"s"})");
  ASSERT_TRUE(single) << single.error().message;
  // A download at the top level names no platform and is taken whatever keys are asked for.
  EXPECT_EQ(selectDownload(single.value(), keys)->signature, "s");

  struct Refused {
    const char* json;
    const char* error;
  };
  // A number as version counts as no version string, while `latest` is a string but cannot be
  // parsed. The last row shows that platform entries are checked while parsing, before one is
  // selected, so one bad entry refuses the whole manifest.
  const std::vector<Refused> refused = {
      {"{", "the manifest is not valid JSON"},
      {"[]", "the manifest must be a JSON object"},
      {R"({"url":"https://u","signature":"s"})", "the manifest has no version string"},
      {R"({"version":3,"url":"https://u","signature":"s"})", "the manifest has no version string"},
      {R"({"version":"latest","url":"https://u","signature":"s"})",
       "the manifest's version latest is no semantic version"},
      {R"({"version":"0.3.1","notes":1,"url":"https://u","signature":"s"})",
       "the manifest's notes must be a string"},
      {R"({"version":"0.3.1"})", "the manifest has no url string"},
      {R"({"version":"0.3.1","url":"https://u"})", "the manifest has no signature string"},
      {R"({"version":"0.3.1","platforms":[]})", "the manifest's platforms must be an object"},
      {R"({"version":"0.3.1","platforms":{"linux-x86_64":{"url":"https://u"}}})",
       "the manifest's platform linux-x86_64 has no signature string"},
  };
  for (const Refused& c : refused) {
    auto manifest = parseReleaseManifest(c.json);
    ASSERT_FALSE(manifest) << c.json;
    EXPECT_EQ(manifest.error().message, c.error) << c.json;
  }
}

// Answers by address from a table and counts what was asked.
class TableTransport final : public UpdateTransport {
 public:
  // Holds references, not copies, so a test can change the answers and read the requests after the
  // transport has moved into the facility. Both containers must therefore outlive it.
  explicit TableTransport(std::map<std::string, Result<HttpAnswer>>& table,
                          std::vector<std::string>& asked)
      : table_(table), asked_(asked) {}
  Result<HttpAnswer> get(const std::string& url, std::string_view accept,
                         std::chrono::seconds limit) override {
    asked_.push_back(url + " " + std::string(accept) + " " + std::to_string(limit.count()));
    auto found = table_.find(url);
    // An address that is not in the table is answered like a missing page, not like a failed
    // connection; a table entry can hold an error for that.
    if (found == table_.end()) return HttpAnswer{404, ""};
    return found->second;
  }

 private:
  std::map<std::string, Result<HttpAnswer>>& table_;
  std::vector<std::string>& asked_;
};

class RecordingInstaller final : public UpdateInstaller {
 public:
  explicit RecordingInstaller(std::vector<std::string>& staged, std::optional<Error>& failure)
      : staged_(staged), failure_(failure) {}
  Result<Launch> stage(std::string_view installer) override {
    // Fails before recording, so `staged` lists only the successful calls. The failure is read
    // through a reference at each call, which lets a test set and clear it between installs.
    if (failure_) return *failure_;
    staged_.emplace_back(installer);
    // A fixed command, unrelated to the installer's bytes; tests find it in `launched` as
    // `/opt/quib/quib --autostart`.
    return Launch{"/opt/quib/quib", {"--autostart"}};
  }

 private:
  std::vector<std::string>& staged_;
  std::optional<Error>& failure_;
};

constexpr const char* kEndpoint = "https://updates.quib.example/files/latest.json";
constexpr const char* kInstallerUrl = "https://updates.quib.example/files/quib-0.3.1";

// Offers one download, under the same `linux-x86_64` key that `start` gives the facility. The
// signature may be a dummy text where the version is not newer, as it is then not looked at.
std::string manifest(const std::string& version, const std::string& signature,
                     const std::string& url = kInstallerUrl) {
  return nlohmann::json{{"version", version},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// Runs the real `Updates` with its network, installer and program start replaced by tables and
// records held in this fixture. A test sets the answers with `announce`, drives the facility
// through `check` and `install`, and compares the strings these return with what was asked,
// staged, launched and logged.
class UpdateFacilityTest : public UpdateSignatures {
 protected:
  // The keys already exist at this point, as the suite's setup runs before the first fixture is
  // constructed.
  UpdateFacilityTest() { start("0.3.0"); }

  // A fresh facility for a program of version `current`.
  void start(const std::string& current, const std::string& endpoint = kEndpoint) {
    // The old facility goes before the data it refers to is replaced. Only `table` and `asked`
    // start afresh; `staged`, `launched`, the two failures and the log carry over, so a test that
    // calls this in a loop must clear what it compares.
    updates.reset();
    table = {{kInstallerUrl, HttpAnswer{200, kInstaller}}};
    asked.clear();
    // The start function records the launch before it looks at `startFailure`, so a failed start
    // appears in `launched` too.
    updates.emplace(
        UpdateFacility{UpdateSettings{endpoint, key, current, {"linux-x86_64"}},
                       std::make_unique<TableTransport>(table, asked),
                       std::make_unique<RecordingInstaller>(staged, stageFailure),
                       [this](const Launch& launch) -> Result<void> {
                         launched.push_back(launch.program + " " + launch.arguments.at(0));
                         if (startFailure) return *startFailure;
                         return {};
                       }},
        log);
  }

  // Replaces the endpoint's answer for the next check without rebuilding the facility, so a
  // pending update survives.
  void announce(Result<HttpAnswer> answer) { table.insert_or_assign(kEndpoint, std::move(answer)); }
  // The version in the manifest and the one in the trusted comment are given separately, which
  // allows a `v` in just one of them.
  void announce(const std::string& version, const std::string& trusted) {
    announce(HttpAnswer{200, manifest(version, peer->sign("release", kInstaller, trusted))});
  }
  // Turns the outcome into one comparable string: the error text, `off`, `up-to-date`, or `ready
  // 0.3.1` with the version.
  std::string check() {
    auto checked = updates->check();
    if (!checked) return checked.error().message;
    switch (checked->status) {
      case UpdateCheck::Status::off:
        return "off";
      case UpdateCheck::Status::upToDate:
        return "up-to-date";
      case UpdateCheck::Status::ready:
        return "ready " + checked->version;
    }
    return "";
  }
  std::string install() {
    auto installed = updates->install();
    return installed ? "installed" : installed.error().message;
  }
  // Counts the recorded requests that begin with the installer address; requests to the endpoint
  // are left out.
  std::size_t downloads() const {
    return static_cast<std::size_t>(
        std::count_if(asked.begin(), asked.end(),
                      [](const std::string& line) { return line.starts_with(kInstallerUrl); }));
  }

  std::map<std::string, Result<HttpAnswer>> table;
  std::vector<std::string> asked;
  std::vector<std::string> staged;
  std::vector<std::string> launched;
  // An empty optional means the step succeeds; the fakes read both of these at the time of the
  // call.
  std::optional<Error> stageFailure;
  std::optional<Error> startFailure;
  std::ostringstream log;
  // Declared last so that it is destroyed first, while the table, records and log it refers to
  // still exist. It is optional so that `start` can build it again.
  std::optional<Updates> updates;
};

TEST_F(UpdateFacilityTest, DownloadsAVerifiedNewerReleaseOnceAndInstallsIt) {
  EXPECT_EQ(install(), "no update is ready");
  announce("0.3.1", kTrusted031);
  EXPECT_EQ(check(), "ready 0.3.1");
  // The endpoint is asked again, but the pending 0.3.1 is kept and not fetched a second time.
  EXPECT_EQ(check(), "ready 0.3.1");
  EXPECT_EQ(downloads(), 1u) << "a second check downloads nothing";
  // The manifest is allowed 30 seconds and the much larger installer 600. The two requests are the
  // first entries, made by the first check.
  EXPECT_EQ(asked.front(), std::string(kEndpoint) + " application/json 30");
  EXPECT_EQ(asked.at(1), std::string(kInstallerUrl) + " application/octet-stream 600");

  // A failing install keeps the update, so that the user can try again.
  stageFailure = Error{"the disk is full"};
  EXPECT_EQ(install(), "the disk is full");
  stageFailure.reset();
  startFailure = Error{"the new version could not be started: /opt/quib/quib"};
  EXPECT_EQ(install(), "the new version could not be started: /opt/quib/quib");
  startFailure.reset();
  EXPECT_EQ(install(), "installed");
  // Of the three installs since the check, the first failed in staging and was not recorded, the
  // second was staged but failed to start, and the third succeeded. That makes two staged and two
  // launched; a retry stages the installer again.
  EXPECT_EQ(staged, (std::vector<std::string>{kInstaller, kInstaller}));
  EXPECT_EQ(launched,
            (std::vector<std::string>{"/opt/quib/quib --autostart", "/opt/quib/quib --autostart"}));
}

TEST_F(UpdateFacilityTest, NoNewerReleaseIsUpToDateAndClearsThePendingOne) {
  announce("0.3.1", kTrusted031);
  ASSERT_EQ(check(), "ready 0.3.1");
  // The signature `unused` would not verify, so these rows also show that the version is compared
  // before any download. A pre-release ranks below its release, which makes 0.3.0-rc.1 older than
  // the running 0.3.0. Status 204 has no manifest to parse and still is no error.
  const std::vector<std::pair<const char*, Result<HttpAnswer>>> answers = {
      {"the same version", HttpAnswer{200, manifest("0.3.0", "unused")}},
      {"the same version with a v", HttpAnswer{200, manifest("v0.3.0", "unused")}},
      {"an older version", HttpAnswer{200, manifest("0.2.9", "unused")}},
      {"a pre-release of this version", HttpAnswer{200, manifest("0.3.0-rc.1", "unused")}},
      {"no content", HttpAnswer{204, ""}},
  };
  for (const auto& [name, answer] : answers) {
    announce(answer);
    EXPECT_EQ(check(), "up-to-date") << name;
  }
  // The one download is that of 0.3.1, from before the loop.
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(install(), "no update is ready");
}

TEST_F(UpdateFacilityTest, AFailedCheckAnswersItsTextAndLeavesThePendingUpdateAsItWas) {
  const std::string good = peer->sign("release", kInstaller, kTrusted031);
  struct Case {
    const char* name;
    Result<HttpAnswer> manifest;
    Result<HttpAnswer> installer;
    // `error` is the whole text `check` answers; `logged` is an additional line for the cases in
    // which the log tells more. A 503, for instance, answers just that no valid release JSON could
    // be fetched, while the log mentions the status code.
    std::string error;
    std::string logged;
  };
  // The rows follow a check from end to end: endpoint, manifest, choice of download, its address,
  // the transfer and the signature. A failed connection is an `Error` and its text is passed on
  // unchanged, while a bad status is an ordinary answer that the facility must judge itself.
  const std::vector<Case> cases = {
      {"signed for another version",
       HttpAnswer{200, manifest("0.3.1", peer->sign("release", kInstaller, "version:0.3.2"))},
       HttpAnswer{200, kInstaller}, kMismatch, ""},
      {"no signed version",
       HttpAnswer{200, manifest("0.3.1", peer->sign("release", kInstaller, "file:quib"))},
       HttpAnswer{200, kInstaller}, kUnsignedVersion, ""},
      {"a corrupted download", HttpAnswer{200, manifest("0.3.1", good)},
       HttpAnswer{200, kInstaller + "!"}, "the update's signature does not match its content", ""},
      {"an endpoint failure", HttpAnswer{503, "busy"}, HttpAnswer{200, kInstaller},
       "Could not fetch a valid release JSON from the remote",
       "update endpoint did not respond with a successful status code"},
      {"a body that is no manifest", HttpAnswer{200, "<html>"}, HttpAnswer{200, kInstaller},
       "the manifest is not valid JSON",
       "failed to deserialize update response: the manifest is not valid JSON"},
      {"no download for this platform",
       HttpAnswer{
           200,
           R"({"version":"0.3.1","platforms":{"windows-x86_64":{"url":"https://u","signature":"s"}}})"},
       HttpAnswer{200, kInstaller},
       "the release has no download for this platform (looked for linux-x86_64)", ""},
      {"an installer over plain http",
       HttpAnswer{200, manifest("0.3.1", good, "http://updates.quib.example/files/quib-0.3.1")},
       HttpAnswer{200, kInstaller},
       "the installer address http://updates.quib.example/files/quib-0.3.1 is not an https "
       "address",
       ""},
      {"a failed download", HttpAnswer{200, manifest("0.3.1", good)}, HttpAnswer{404, ""},
       "Download request failed with status: 404", ""},
      {"an unreachable endpoint", Error{"Connection refused"}, HttpAnswer{200, kInstaller},
       "Connection refused", ""},
      {"an unreachable download", HttpAnswer{200, manifest("0.3.1", good)},
       Error{"Operation canceled"}, "Operation canceled", ""},
  };
  // Each case runs with nothing pending and with 0.3.0 pending, as a failed check must neither
  // create an update nor drop one.
  for (bool pendingBefore : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pendingBefore ? ", with 0.3.0 pending" : ""));
      // With an older build, 0.3.0 can be the pending update the failure must leave alone.
      start("0.2.0");
      if (pendingBefore) {
        // The pending 0.3.0 has an address of its own, because the answer at `kInstallerUrl` is
        // replaced by the case below.
        table.insert_or_assign("https://updates.quib.example/files/quib-0.3.0",
                               HttpAnswer{200, kInstaller});
        announce(
            HttpAnswer{200, manifest("0.3.0", peer->sign("release", kInstaller, "version:0.3.0"),
                                     "https://updates.quib.example/files/quib-0.3.0")});
        ASSERT_EQ(check(), "ready 0.3.0");
      }
      // Clears the log so that the searches below find only what the failing check wrote.
      log.str("");
      table.insert_or_assign(kInstallerUrl, c.installer);
      announce(c.manifest);
      EXPECT_EQ(check(), c.error);
      if (!c.logged.empty()) {
        EXPECT_NE(log.str().find(c.logged), std::string::npos) << log.str();
      }
      // This line is expected for each case, including those without an extra text of their own.
      EXPECT_NE(log.str().find("failed to check for updates: " + c.error), std::string::npos)
          << log.str();
      staged.clear();
      // Installing is how the pending update is observed: it succeeds if 0.3.0 is still held, and
      // otherwise there is nothing to install.
      EXPECT_EQ(install(), pendingBefore ? "installed" : "no update is ready");
    }
  }
}

// The update commands need no credential.
class NoCredential final : public CredentialStore {
 public:
  // A successful read that found nothing, as opposed to a failed one.
  Result<std::optional<std::string>> read() override { return std::optional<std::string>(); }
  Result<void> write(std::string_view) override { return {}; }
  Result<bool> remove() override { return false; }
};

TEST(UpdateCommands, AnswerTheFacilitysStatusOnAWorker) {
  Attention attention;
  NoCredential store;
  std::ostringstream log;
  // Without a facility the updates are off: a check answers that status and an install finds
  // nothing ready, neither of them as a crash or a logged failure.
  Updates off(std::nullopt, log);
  CommandContext context{attention, store, off, [] {}};
  std::vector<std::string> ranOn;
  // Both runners call the task at once on the test's thread and note which of them was used. The
  // answers are therefore complete when `dispatch` returns, without waiting.
  Dispatcher dispatcher(hostCommands(), context,
                        {[&](const Task& task) {
                           ranOn.emplace_back("worker");
                           task();
                         },
                         [&](const Task& task) {
                           ranOn.emplace_back("main");
                           task();
                         }});
  std::vector<std::string> answers;
  // Records a success as JSON text and a failure as its bare message, so both fit in one list.
  auto answer = [&](const Reply& reply) {
    answers.push_back(reply ? reply.value().dump() : reply.error().message);
  };
  dispatcher.dispatch("check_for_update", "{}", answer);
  dispatcher.dispatch("install_update", "{}", answer);
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"status":"off"})", "no update is ready"}));
  // Both commands must go to the worker runner; the main one stays unused.
  EXPECT_EQ(ranOn, (std::vector<std::string>{"worker", "worker"}));
  EXPECT_TRUE(log.str().empty());
}

TEST_F(UpdateFacilityTest, RefusesAnEndpointOverPlainHttpWithoutAskingIt) {
  // Rebuilds the facility with this endpoint, so `asked` is empty before the check, and stays so
  // if the address is refused before the transport is used.
  start("0.3.0", "http://updates.quib.example/files/latest.json");
  EXPECT_EQ(check(),
            "the update endpoint http://updates.quib.example/files/latest.json is not an "
            "https address");
  EXPECT_TRUE(asked.empty());
  // An address over plain http still counts as configured, so the mistake surfaces as an error
  // from `check` and does not look like updates being switched off. An empty endpoint or an empty
  // key means not configured.
  EXPECT_TRUE(
      updatesConfigured({"http://updates.quib.example/files/latest.json", key, "0.3.0", {}}));
  EXPECT_FALSE(updatesConfigured({"", key, "0.3.0", {}}));
  EXPECT_FALSE(updatesConfigured({kEndpoint, "", "0.3.0", {}}));
}

TEST_F(UpdateFacilityTest, CommandsCarryTheReadyVersion) {
  Attention attention;
  NoCredential store;
  CommandContext context{attention, store, *updates, [] {}};
  Dispatcher dispatcher(hostCommands(), context,
                        {[](const Task& task) { task(); }, [](const Task& task) { task(); }});
  std::vector<std::string> answers;
  auto answer = [&](const Reply& reply) {
    answers.push_back(reply ? reply.value().dump() : reply.error().message);
  };
  // The same version as the running one, so the dummy signature is not reached.
  announce(HttpAnswer{200, manifest("0.3.0", "unused")});
  dispatcher.dispatch("check_for_update", "{}", answer);
  // The manifest says `v0.3.1`, but the command's reply below carries `0.3.1`, without the v.
  announce("v0.3.1", "version:0.3.1");
  dispatcher.dispatch("check_for_update", "{}", answer);
  dispatcher.dispatch("install_update", "{}", answer);
  // A successful install has no value to report and replies with JSON null, which `dump` writes as
  // `null`.
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"status":"up-to-date"})",
                                               R"({"status":"ready","version":"0.3.1"})", "null"}));
}

}  // namespace
}  // namespace quib
