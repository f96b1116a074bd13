#pragma once
// The avatar files in the data folder, for the features that end an avatar.
#include <optional>
#include <string>

namespace quib::app {
struct Services;
}

namespace quib::features {

// Deletes the file an avatar address of ours names; nothing for any other value.
void delete_avatar_file(const app::Services& services, const std::optional<std::string>& url);

}  // namespace quib::features
