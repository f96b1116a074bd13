#include "download_names.h"

namespace quib {
namespace {

// Enough for any folder a person keeps; beyond it something else is wrong.
constexpr int kMostNumbers = 9999;

std::string plainName(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

}  // namespace

Result<std::string> downloadFileName(std::string_view suggested,
                                     const std::function<bool(const std::string&)>& taken) {
  const std::string name = plainName(suggested);
  if (!taken(name)) return name;
  // A leading dot starts a hidden file's name, not an extension.
  const auto dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int number = 1; number <= kMostNumbers; ++number) {
    std::string numbered = stem;
    numbered.append(" (").append(std::to_string(number)).append(")").append(extension);
    if (!taken(numbered)) return numbered;
  }
  return Error{"every numbered name of " + name + " is taken"};
}

}  // namespace quib
