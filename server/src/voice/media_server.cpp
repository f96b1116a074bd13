/*
 * Sends a LiveKit server its HTTP requests through curl. Asking whether it answers, or who is in a
 * room, blocks the calling thread; removing people and closing rooms are queued on a job thread
 * and only logged when they fail. Both paths end in the same request helper and read the origin
 * and keys set at construction. An empty origin means unconfigured: then no thread exists and no
 * request is made.
 */
#include "voice/media_server.hpp"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "log.hpp"

namespace quib::voice {

namespace {

constexpr int64_t kAnswerStandsMs = 3000;

// Measures ages only, so a change of the wall clock cannot stretch or cut short a remembered
// answer.
int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Token dates are Unix seconds, so these must come from the wall clock.
int64_t wall_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A body that grows past this is not one of the answers read here.
constexpr size_t kLongestBody = 1 << 20;

// curl takes a count other than the one it offered as an error and ends the transfer, so an
// overlong body becomes a failed request with status 0.
size_t keep(char* data, size_t size, size_t count, void* user) {
  auto& body = *static_cast<std::string*>(user);
  if (body.size() + size * count > kLongestBody) return 0;
  body.append(data, size * count);
  return size * count;
}

struct Reply {
  long status = 0;  // 0: no answer at all
  std::string failure;
  std::string body;
};

// A null body makes a plain GET without the bearer; a body makes a JSON POST. curl does not copy
// the posted bytes, so they must live until the transfer ends. A failed transfer may still leave
// part of a body in the reply.
Reply request(const std::string& url, const std::string* body, const std::string& bearer,
              long timeout_ms) {
  Reply reply;
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.failure = "curl could not start";
    return reply;
  }
  curl_slist* headers = nullptr;
  std::string authorization = "Authorization: Bearer " + bearer;
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, authorization.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, 1000L));
  // Keeps curl from using signals for its timeouts, as requests run on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  auto code = curl_easy_perform(curl);
  if (code == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  else
    reply.failure = curl_easy_strerror(code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

std::string api_origin(const std::string& url) {
  auto origin = url;
  if (origin.starts_with("wss://"))
    origin.replace(0, 3, "https");
  else if (origin.starts_with("ws://"))
    origin.replace(0, 2, "http");
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// origin_ is declared before keys_, so it reads the argument before the move empties it; swapping
// the two members would break this.
LiveKitServer::LiveKitServer(const std::string& url, KeyPair keys)
    : origin_(url.empty() || keys.key.empty() || keys.secret.empty() ? "" : api_origin(url)),
      keys_(std::move(keys)) {
  if (!origin_.empty()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    jobs_ = std::make_unique<realtime::SchedulerThread>();
  }
}

bool LiveKitServer::answers() {
  if (origin_.empty()) return false;
  // Only a good answer is remembered; after a failure the next call asks again.
  if (steady_ms() - answered_at_ms_.load() < kAnswerStandsMs) return true;
  auto reply = request(origin_ + "/", nullptr, "", 1500);
  if (reply.status != 200) return false;
  answered_at_ms_ = steady_ms();
  return true;
}

void LiveKitServer::remove_participant(const std::string& room, const std::string& identity) {
  call("RemoveParticipant", room, nlohmann::json{{"room", room}, {"identity", identity}}.dump());
}

void LiveKitServer::delete_room(const std::string& room) {
  call("DeleteRoom", room, nlohmann::json{{"room", room}}.dump());
}

// CallSweep lets go of whoever a returned list lacks, so a failure must be nullopt and never an
// empty list.
std::optional<std::vector<std::string>> LiveKitServer::connections(const std::string& room) {
  if (origin_.empty()) return std::nullopt;
  const auto body = nlohmann::json{{"room", room}}.dump();
  auto reply = request(origin_ + "/twirp/livekit.RoomService/ListParticipants", &body,
                       admin_token(keys_, room, wall_s()), 3000);
  auto answer = nlohmann::json::parse(reply.body, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  // Twirp's own "not found", not just any 404 (a wrong address): there is no such room.
  if (reply.status == 404 && answer.contains("code") && answer["code"] == "not_found")
    return std::vector<std::string>{};
  if (reply.status != 200) return std::nullopt;
  // An empty list may come as no field at all.
  auto participants = answer.value("participants", nlohmann::json::array());
  if (!participants.is_array()) return std::nullopt;
  std::vector<std::string> sids;
  for (const auto& participant : participants)
    if (participant.is_object() && participant.contains("sid") && participant["sid"].is_string())
      sids.push_back(participant["sid"].get<std::string>());
  return sids;
}

void LiveKitServer::call(const std::string& method, const std::string& room,
                         const std::string& body) {
  if (!jobs_) return;
  // The job runs after this call has returned, so it holds copies of the strings. The token is
  // made inside it, so that time spent in the queue does not use up its minute.
  jobs_->after(std::chrono::milliseconds(0), [this, method, room, body] {
    auto reply = request(origin_ + "/twirp/livekit.RoomService/" + method, &body,
                         admin_token(keys_, room, wall_s()), 5000);
    // 404: nobody of that name is there (any more), which is what was wanted.
    if (reply.status == 200 || reply.status == 404) return;
    log_line("livekit: " + method +
             " failed: " + (reply.status ? "HTTP " + std::to_string(reply.status) : reply.failure));
  });
}

}  // namespace quib::voice
