#pragma once
// Plain request and response values: the network layer fills and sends them, everything above
// works on these alone (and never includes Beast).
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quib::http {

struct Request {
  std::string method;                          // upper case, as sent
  std::string path;                            // the target's path, still percent-encoded
  std::string query;                           // after '?', without it
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string peer;  // the client's address, the key of per-address limits

  // The header's value, or empty when absent.
  const std::string& header(const std::string& lower_name) const;
  // The value of one query parameter, form-decoded.
  std::optional<std::string> query_value(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A file to send as the body (static UI files); empty when the body is in `body`.
  std::string file;
  // The file was written for this answer alone: removed once it is open (or not sent).
  bool file_is_temporary = false;
  // The route pattern that answered, for the request log ("(ui)" for UI files).
  std::string route;

  void set_header(std::string name, std::string value);
  const std::string* find_header(std::string_view name) const;
};

Response json_response(int status, const nlohmann::json& body);
Response no_content();
// Every failure has this form: {error, message}, message a sentence a user can read.
Response error_response(int status, std::string code, std::string message);
Response error_response(int status, std::string code, std::string message,
                        const nlohmann::json& extra);

// A value or the answer that explains why there is none.
template <class T>
class Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {}
  Outcome(Response failure) : state_(std::move(failure)) {}
  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  Response& failure() { return std::get<1>(state_); }

 private:
  std::variant<T, Response> state_;
};

std::string percent_decode(std::string_view text, bool plus_is_space, bool* valid = nullptr);

}  // namespace quib::http
