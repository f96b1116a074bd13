#include "auth/name_secret.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "auth/crypto.hpp"

namespace quib::auth {
namespace {

namespace fs = std::filesystem;

struct NameSecret : ::testing::Test {
  fs::path folder =
      fs::temp_directory_path() / ("quib-name-secret-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = folder / "name-secret";

  NameSecret() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_TRUE(crypto::init());
  }
  ~NameSecret() override { fs::remove_all(folder); }

  std::string secret(const std::string& given = "") {
    auto result = name_secret(given, folder);
    if (auto* failure = std::get_if<NameSecretFailure>(&result)) {
      ADD_FAILURE() << failure->message;
      return {};
    }
    return std::get<std::string>(result);
  }
};

// Made once, readable by the service's user only, and the same at every later start.
TEST_F(NameSecret, IsMadeOnceInTheDataFolderAndReused) {
  auto first = secret();
  EXPECT_EQ(first.size(), 32u);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(secret(), first);
  EXPECT_EQ(secret(), first);
  // Nothing but the secret is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(NameSecret, AGivenOneWinsOverTheFile) {
  auto made = secret();
  const std::string given = "a given name secret of 32 or more characters";
  EXPECT_EQ(secret(given), given);
  EXPECT_NE(made, given);
  EXPECT_EQ(secret(), made);  // the file stays as it was
}

// A damaged file is never replaced by a new secret: that would free every kept name.
TEST_F(NameSecret, ADamagedFileStopsTheStart) {
  for (const std::string& content : {std::string(), std::string(31, 'x'), std::string(33, 'x')}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    auto result = name_secret("", folder);
    ASSERT_TRUE(std::holds_alternative<NameSecretFailure>(result)) << content.size();
    EXPECT_EQ(fs::file_size(file), content.size());
  }
}

}  // namespace
}  // namespace quib::auth
