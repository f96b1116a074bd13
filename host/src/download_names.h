#pragma once

// The file name a download is saved under in the user's download folder.

#include <functional>
#include <string>
#include <string_view>

#include "result.h"

namespace quib {

// The page's suggested name as a plain file name in the folder: only its last path part, and
// "download" when nothing usable is left. While `taken` says a name is in use, " (1)", " (2)", ...
// go before its extension, as in "quib-data-x (1).json".
Result<std::string> downloadFileName(std::string_view suggested,
                                     const std::function<bool(const std::string&)>& taken);

}  // namespace quib
