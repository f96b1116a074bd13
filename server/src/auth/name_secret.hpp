#pragma once
// The server's secret that keys the names deleted accounts keep: the one given (--name-secret),
// else 32 random bytes in DATA/name-secret (mode 0600), made at the first start and read at every
// later one. A different secret frees the names of the accounts deleted before it.
#include <filesystem>
#include <string>
#include <variant>

namespace quib::auth {

struct NameSecretFailure {
  std::string message;  // what went wrong with the file; never the secret
};

using NameSecretResult = std::variant<std::string, NameSecretFailure>;
NameSecretResult name_secret(const std::string& given, const std::filesystem::path& data_dir);

}  // namespace quib::auth
