#pragma once
// What the channel, member and room endpoints share: the name rule and the answers to refused
// writes.
#include <string>

#include "http/message.hpp"
#include "storage/channels.hpp"

namespace quib::features {

// A channel or room name after the display-text rule, or the invalid_name answer.
http::Outcome<std::string> checked_name(const std::string& typed);
// A body {name}, its name checked.
http::Outcome<std::string> read_name(const http::Request& request);

http::Response refusal(storage::Refused refused);

// The value a write answered, or its refusal.
template <class T>
http::Outcome<T> changed(storage::Changed<T> result) {
  if (auto* refused = std::get_if<storage::Refused>(&result)) return refusal(*refused);
  return std::get<T>(std::move(result));
}

}  // namespace quib::features
