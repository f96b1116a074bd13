/*
 * Runs the API inside the test process and drives it with plain requests. ApiHarness builds the
 * services over a database file and a mail outbox in a new temporary folder; call goes through
 * call_raw, which fills in a request for call_request, and that waits for the answer. Committed
 * events go to the publisher and the call cleanup, and a FrameLog records the frames of a user
 * being listened to. Scheduled work waits in ManualSchedulers that share the harness's clock,
 * until pass, socket_opened or socket_closed calls run_due.
 */
#include "api_harness.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "features/routes.hpp"

namespace quib::testing {

namespace {

Config harness_config(const std::filesystem::path& folder,
                      const std::map<std::string, RateRule, std::less<>>& limits) {
  Config config;
  config.data_dir = folder.string();
  config.public_origin = "http://127.0.0.1:8787";
  config.allowed_origins = {"quib://app"};
  config.rate_limits = default_rate_limits();
  config.livekit_url = "ws://127.0.0.1:7880";
  config.livekit_key = "harness-key";
  config.livekit_secret = "harness-secret-of-enough-length-for-hs256";
  config.name_secret = "harness-name-secret-of-32-characters";
  // Applied after the defaults, so a given rule replaces the one of the same name and the other
  // names keep theirs.
  for (const auto& [name, rule] : limits) config.rate_limits[name] = rule;
  return config;
}

std::filesystem::path new_folder() {
  std::random_device random;
  auto folder = std::filesystem::temp_directory_path() /
                ("quib-api-test-" + std::to_string(random()) + std::to_string(random()));
  // Creates the folder itself as well, which must exist before the database opens its file there.
  std::filesystem::create_directories(folder / "outbox");
  return folder;
}

http::Router routes() {
  auto table = features::route_table();
  // The table is either a router or the text of what is wrong with it; a bad table stops the
  // harness from being built.
  if (auto* problem = std::get_if<std::string>(&table)) throw std::logic_error(*problem);
  return std::move(std::get<http::Router>(table));
}

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The caller gets ownership, while `kept` stays behind as a plain pointer so that the harness can
// still call run_due. That pointer is valid only as long as the new owner keeps the scheduler.
std::unique_ptr<ManualScheduler> manual_scheduler(ManualScheduler*& kept,
                                                  ManualScheduler::Clock clock) {
  auto scheduler = std::make_unique<ManualScheduler>(std::move(clock));
  kept = scheduler.get();
  return scheduler;
}

}  // namespace

void ManualScheduler::after(std::chrono::milliseconds delay, Job job) {
  // A multimap keeps jobs with equal due times in the order they were added.
  jobs_.emplace(clock_() + delay, std::move(job));
}

void ManualScheduler::run_due() {
  while (!jobs_.empty() && jobs_.begin()->first <= clock_()) {
    // The job is taken out before it runs because it may call after() and change jobs_. The loop
    // then looks at the first entry afresh, so a job added with a delay of 0 is already due and
    // runs in this same call.
    auto job = std::move(jobs_.begin()->second);
    jobs_.erase(jobs_.begin());
    job();
  }
}

void RecordingMediaServer::remove_participant(const std::string& room,
                                              const std::string& identity) {
  std::lock_guard lock(mutex_);
  requests_.push_back("remove " + room + " " + identity);
}

void RecordingMediaServer::delete_room(const std::string& room) {
  std::lock_guard lock(mutex_);
  requests_.push_back("delete " + room);
}

std::optional<std::vector<std::string>> RecordingMediaServer::connections(const std::string& room) {
  // Cleared before it runs, so it happens once even if it asks for connections itself. It comes
  // before the look at `up` and `rooms`, so what it changes there already shows in this answer.
  if (auto happening = std::exchange(while_asked, nullptr)) happening();
  // No value means the server did not answer; an empty list means it answered and nobody is in the
  // room.
  if (!up) return std::nullopt;
  auto found = rooms.find(room);
  return found == rooms.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> RecordingMediaServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string Answer::header(std::string_view name) const {
  auto* value = response.find_header(name);
  return value ? *value : "";
}

// Members are built in the order the class declares them: folder_ comes first because config and
// the database path need it. The clock lambdas read clock_ when called, so moving it once moves
// them all; clock_ is declared after both schedulers, so nothing may ask for the time while those
// are being built.
ApiHarness::ApiHarness(const std::map<std::string, RateRule, std::less<>>& limits)
    : folder_(new_folder()),
      config(harness_config(folder_, limits)),
      database((folder_ / "quib.db").string(), 2),
      publisher_(hub,
                 [this](const realtime::Audience& audience) { return audiences_.users(audience); }),
      presence_(manual_scheduler(timers_, [this] { return clock_; }),
                realtime::announce_through(hub, audiences_)),
      invite_expiries_(manual_scheduler(expiry_timers_, [this] { return clock_; }),
                       storage.direct_chats, wall_ms),
      call_timers_([this] { return clock_; }),
      mailer_((folder_ / "outbox").string(), "Quib <no-reply@127.0.0.1>", "127.0.0.1"),
      limiter_(config.rate_limits, [this] { return clock_; }),
      services_{
          config,    storage,
          hub,       tickets,
          mailer_,   limiter_,
          hashing,   decoding,
          presence_, invite_expiries_,
          media,     call_timers_,
          wall_ms,   app::stored_roles(storage.channels),
      },
      api_(services_, routes()) {
  database.on_commit([this](uint64_t sequence, const std::vector<realtime::Event>& events) {
    publisher_.committed(sequence, events);
    cleanup_.committed(events);
  });
}

ApiHarness::~ApiHarness() {
  // With an error code remove_all reports failure without throwing, and an exception leaving a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Answer ApiHarness::call(const std::string& method, const std::string& path,
                        const nlohmann::json& body, const std::string& token,
                        const std::string& peer) {
  // A null body is sent as no body at all, while an empty object still goes out as "{}".
  return call_raw(method, path, body.is_null() ? "" : body.dump(), token, peer);
}

Answer ApiHarness::call_raw(const std::string& method, const std::string& path,
                            const std::string& body, const std::string& token,
                            const std::string& peer) {
  http::Request request;
  request.method = method;
  // "/api/x?a=1" becomes path "/api/x" and query "a=1"; without a question mark the whole text is
  // the path.
  auto question = path.find('?');
  request.path = path.substr(0, question);
  if (question != std::string::npos) request.query = path.substr(question + 1);
  request.peer = peer;
  if (!body.empty()) {
    request.body = body;
    // Set for bytes that are not JSON too; a request needing another type goes through
    // call_request.
    request.headers["content-type"] = "application/json";
  }
  if (!token.empty()) request.headers["authorization"] = "Bearer " + token;
  return call_request(request);
}

Answer ApiHarness::call_request(const http::Request& request) {
  Answer answer;
  answer.response = api_.handle_and_wait(request);
  answer.status = answer.response.status;
  // Parsing without exceptions gives a discarded value for an empty or non-JSON body, which
  // becomes null below.
  answer.body = nlohmann::json::parse(answer.response.body, nullptr, false);
  if (answer.body.is_discarded()) answer.body = nullptr;
  return answer;
}

Account ApiHarness::register_account(const std::string& address) {
  Account account{"user" + std::to_string(++accounts_), "a long password", ""};
  nlohmann::json body = {
      {"username", account.username}, {"password", account.password}, {"transport", "bearer"}};
  if (!address.empty()) body["email"] = address;
  auto answer = call("POST", "/api/account", body, "", "198.51.100." + std::to_string(accounts_));
  if (answer.status != 200) throw std::runtime_error("registering failed: " + answer.error());
  account.token = answer.body["token"];
  account.id = answer.body["user"]["id"];
  if (!address.empty()) {
    auto confirmed =
        call("POST", "/api/account/email/confirm", {{"token", link_in_newest_mail(address)}});
    if (confirmed.status != 200) throw std::runtime_error("confirming failed");
  }
  return account;
}

Answer ApiHarness::sign_in(const Account& account, const std::string& password,
                           const std::string& peer) {
  return call("POST", "/api/session",
              {{"username", account.username}, {"password", password}, {"transport", "bearer"}}, "",
              peer);
}

// Jobs see the time after the whole step, not their own due time. A job due in 5 s stays put after
// pass(4s) and runs after one more second, since a due time equal to the clock counts.
void ApiHarness::pass(std::chrono::milliseconds time) {
  clock_ += time;
  timers_->run_due();
  expiry_timers_->run_due();
  call_timers_.run_due();
}

void ApiHarness::socket_opened(const std::string& user_id) {
  presence_.opened(user_id);
  // The clock stands still here, so this runs only what is due already; delayed work waits for
  // pass.
  timers_->run_due();
}

void ApiHarness::socket_closed(const std::string& user_id) {
  presence_.closed(user_id);
  timers_->run_due();
}

int64_t ApiHarness::now_ms() {
  return wall_ms();
}

app::Admission ApiHarness::open_socket(const std::string& ticket) {
  http::Request request;
  request.method = "GET";
  request.path = std::string(app::kRealtimePath);
  request.query = "ticket=" + ticket;
  request.peer = "192.0.2.1";
  // Has to be one of the allowed_origins set in harness_config.
  request.headers["origin"] = "quib://app";
  return api_.admit_realtime(request);
}

void FrameLog::send(std::shared_ptr<const std::string> frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(nlohmann::json::parse(*frame));
}

std::vector<nlohmann::json> FrameLog::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<std::string> FrameLog::types() const {
  std::vector<std::string> types;
  // frames() locks and returns a copy, so this method must not hold mutex_ itself: the mutex is
  // not recursive. Every frame needs a "type" string.
  for (const auto& frame : frames()) types.push_back(frame["type"]);
  return types;
}

void FrameLog::clear() {
  std::lock_guard lock(mutex_);
  frames_.clear();
}

std::shared_ptr<FrameLog> ApiHarness::listen(const std::string& user_id) {
  auto log = std::make_shared<FrameLog>();
  // Keeps the log alive as long as the harness, even if the test drops its pointer.
  listeners_.push_back(log);
  hub.attach(user_id, "harness", log);
  return log;
}

std::vector<std::string> ApiHarness::mails() const {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "outbox"))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  // Directory order is unspecified. link_in_newest_mail takes the last text as the newest, which
  // relies on file names sorting in the order written.
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

std::string ApiHarness::link_in_newest_mail(const std::string& address) const {
  auto texts = mails();
  // Searches from the newest back, passing over mails without a '#'. The line end in the pattern
  // keeps an address from matching a longer one that begins with it.
  auto newest = std::find_if(texts.rbegin(), texts.rend(), [&](const std::string& text) {
    return text.find("To: " + address + "\r\n") != std::string::npos &&
           text.find('#') != std::string::npos;
  });
  if (newest == texts.rend()) return "";
  // Takes the 43 characters after the first '#': with it at position 100, those at 101 to 143. No
  // other '#' may come earlier in the mail.
  return newest->substr(newest->find('#') + 1, 43);
}

}  // namespace quib::testing
