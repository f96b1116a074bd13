#pragma once
// The avatar files in the data folder, for the features that end an avatar.
#include <optional>
#include <string>

namespace quib::app {
struct Services;
}
namespace quib::storage {
class Accounts;
}

namespace quib::features {

// Deletes the file an avatar address of ours names; nothing for any other value.
void delete_avatar_file(const app::Services& services, const std::optional<std::string>& url);

// Removes the files in DATA/avatars that no account names, such as one written by an upload
// whose commit a crash stopped. A file changed within the last minute may belong to an upload
// in progress and stays. Answers how many went.
int sweep_avatar_files(const std::string& data_dir, storage::Accounts& accounts);

}  // namespace quib::features
