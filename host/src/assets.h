#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "build_settings.h"

namespace quib {

// One built-in UI file: its absolute path and its bytes compressed with Brotli.
struct AssetEntry {
  std::string_view path;
  const unsigned char* compressed;
  std::size_t compressedSize;
  std::size_t size;
};

using AssetTable = std::span<const AssetEntry>;

// The table generated from the UI build at build time.
AssetTable builtInAssets();

// Finds the entry for a request path: the path itself, then path + ".html", then
// path + "/index.html", and last "/index.html". Only entries of the table are ever found.
const AssetEntry* findAsset(AssetTable table, std::string_view path);

// The standard content type of a file, by its extension.
std::string_view contentTypeFor(std::string_view path);

// The entry's original bytes, or nothing when they do not decompress to the recorded size.
std::optional<std::string> decompress(const AssetEntry& entry);

// The content security policy of every page; `scriptSources` are extra script-src sources
// (the hash of the host's bridge script).
std::string contentSecurityPolicy(const BuildSettings& settings, std::string_view scriptSources);

// The page with the policy as the first element of its <head>.
std::string withPolicy(std::string_view html, std::string_view policy);

struct ServedAsset {
  std::string contentType;
  std::string body;
};

// What the app's scheme answers for `path`: the found entry, decompressed, with the policy
// inserted into pages.
std::optional<ServedAsset> serveAsset(AssetTable table, std::string_view path,
                                      std::string_view policy);

}  // namespace quib
