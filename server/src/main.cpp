// quib-server: the reference service of Quib.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app/api.hpp"
#include "app/context.hpp"
#include "auth/crypto.hpp"
#include "auth/hashing_lane.hpp"
#include "auth/name_secret.hpp"
#include "config.hpp"
#include "features/avatar_files.hpp"
#include "features/routes.hpp"
#include "limits/rate_limiter.hpp"
#include "log.hpp"
#include "mail/mailer.hpp"
#include "media/avatar_image.hpp"
#include "net/server.hpp"
#include "realtime/audiences.hpp"
#include "realtime/hub.hpp"
#include "realtime/invite_expiries.hpp"
#include "realtime/presence.hpp"
#include "realtime/publisher.hpp"
#include "realtime/scheduler.hpp"
#include "realtime/tickets.hpp"
#include "storage/database.hpp"
#include "storage/storage.hpp"
#include "voice/call_cleanup.hpp"
#include "voice/call_sweep.hpp"
#include "voice/media_server.hpp"

// Starts the service: reads QUIB_ settings and the arguments, prepares the data folder and
// database, wires up the parts and hands them to the network server. Everything lives as a local
// of run(), built so that later parts refer to earlier ones and are destroyed before them.
// Committed database changes flow through one callback to the publisher and then to the call
// cleanup. A startup step that fails logs a line and becomes the exit status.
extern char** environ;

namespace {

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    // Splits at the first equals sign, so a value may hold more of them: QUIB_X=a=b gives the key
    // QUIB_X and the value a=b. Entries without one are skipped.
    if (eq != std::string::npos && text.starts_with("QUIB_"))
      values.emplace(text.substr(0, eq), text.substr(eq + 1));
  }
  return values;
}

// SMTP when configured; the outbox in development (a loopback public origin); else no mail.
std::unique_ptr<quib::mail::Mailer> make_mailer(const quib::Config& config) {
  auto host = config.public_host();
  // With no sender configured and the host localhost, this gives Quib <no-reply@localhost>.
  auto from = config.mail_from.empty() ? "Quib <no-reply@" + host + ">" : config.mail_from;
  if (!config.smtp_url.empty())
    return std::make_unique<quib::mail::SmtpMailer>(config.smtp_url, from, host);
  if (quib::is_loopback_host(host))
    return std::make_unique<quib::mail::OutboxMailer>(
        (std::filesystem::path(config.data_dir) / "outbox").string(), from, host);
  return std::make_unique<quib::mail::NoMailer>();
}

// Wall-clock time, which can jump when the system clock is set, unlike the steady clock the rate
// limiter uses by default.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns the exit status: 0 after help, 2 for a bad configuration, 1 when a startup step fails,
// else what the network server returns.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = quib::parse_config(args, environment());
  // The string alternative carries either an error text or the bare word help, which is no error
  // and prints the usage to stdout.
  if (auto* problem = std::get_if<std::string>(&parsed)) {
    bool help = *problem == "help";
    if (!help) std::fprintf(stderr, "quib-server: %s\n", problem->c_str());
    std::fputs(quib::usage_text().c_str(), help ? stdout : stderr);
    return help ? 0 : 2;
  }
  // Refers into parsed, which therefore has to stay unchanged until run() returns.
  const auto& config = std::get<quib::Config>(parsed);
  if (!quib::crypto::init()) {
    quib::log_line("quib-server: libsodium could not start");
    return 1;
  }
  // Many sockets need many descriptors.
  rlimit limit{};
  // Raises the soft limit to the hard one, which needs no privilege. A failure is ignored and the
  // service runs with the limit it has.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  std::error_code error;
  // Must come before the database, whose file lies in this folder. A folder that already exists is
  // no error.
  std::filesystem::create_directories(config.data_dir, error);
  if (error) {
    quib::log_line("quib-server: the data folder cannot be made: " + error.message());
    return 1;
  }
  auto hashing_threads = quib::auth::default_hashing_threads();
  std::unique_ptr<quib::storage::Database> database;
  try {
    // A read connection for each request handler, the hashing lane's included, so that no read
    // waits for another.
    database = std::make_unique<quib::storage::Database>(
        (std::filesystem::path(config.data_dir) / "quib.db").string(),
        config.workers + hashing_threads);
  } catch (const std::exception& failure) {
    quib::log_line(std::string("quib-server: the database cannot be opened: ") + failure.what());
    return 1;
  }

  auto name_secret = quib::auth::name_secret(config.name_secret, config.data_dir);
  if (auto* failure = std::get_if<quib::auth::NameSecretFailure>(&name_secret)) {
    quib::log_line("quib-server: the name secret: " + failure->message);
    return 1;
  }
  quib::storage::Storage storage(*database, std::get<std::string>(name_secret));
  if (int swept = quib::features::sweep_avatar_files(config.data_dir, storage.accounts))
    quib::log_line("removed " + std::to_string(swept) + " avatar files that no account names");
  quib::realtime::Hub hub;
  quib::realtime::Audiences audiences(storage.people);
  quib::realtime::Publisher publisher(
      hub, [&](const quib::realtime::Audience& audience) { return audiences.users(audience); });
  quib::voice::LiveKitServer media(config.livekit_url, {config.livekit_key, config.livekit_secret});
  quib::voice::CallCleanup cleanup(storage.calls, media);
  // Set before invite expiries, ringing calls and sweeps start, so commits they cause are
  // announced too. Both objects are captured by reference and must outlive the last commit.
  database->on_commit([&](uint64_t sequence, const std::vector<quib::realtime::Event>& events) {
    publisher.committed(sequence, events);
    cleanup.committed(events);
  });

  auto mailer = make_mailer(config);
  quib::realtime::Tickets tickets;
  auto routes = quib::features::route_table();
  if (auto* problem = std::get_if<std::string>(&routes)) {
    quib::log_line("quib-server: the route table is wrong: " + *problem);
    return 1;
  }
  quib::limits::RateLimiter limiter(config.rate_limits);
  quib::auth::HashingLane hashing(
      hashing_threads, quib::auth::kQueuedPerThread * static_cast<size_t>(hashing_threads));
  // Each decode takes a core and up to media::kMaxDecodeBytes: half as many threads as hashing.
  auto decoding_threads = std::max(1, hashing_threads / 2);
  // Five hashing threads give two decoding threads and eight waiting places, up to 64 MiB of
  // upload bodies at 8 MiB each. A single hashing thread still gives one decoding thread, as the
  // halved count is raised to 1.
  quib::WorkLane decoding(decoding_threads, quib::media::kQueuedDecodesPerThread *
                                                static_cast<size_t>(decoding_threads));
  quib::realtime::Presence presence(std::make_unique<quib::realtime::SchedulerThread>(),
                                    quib::realtime::announce_through(hub, audiences));
  quib::realtime::InviteExpiries invite_expiries(
      std::make_unique<quib::realtime::SchedulerThread>(), storage.direct_chats, now_ms);
  invite_expiries.arm_open();
  quib::realtime::SchedulerThread timers;
  // Filled by position, so the order here has to follow the declaration of Services.
  quib::app::Services services{
      config,   storage,
      hub,      tickets,
      *mailer,  limiter,
      hashing,  decoding,
      presence, invite_expiries,
      media,    timers,
      now_ms,   quib::app::stored_roles(storage.channels),
  };
  quib::features::resume_ringing(services);
  quib::voice::CallSweep sweep(storage.calls, media);
  // Declared after sweep and so destroyed before it: the scheduler goes before the object whose
  // work it repeats.
  quib::realtime::SchedulerThread sweeps;
  sweep.repeat(sweeps);
  quib::app::Api api(services, std::move(std::get<quib::http::Router>(routes)));
  // The callback catches its own failures, so a failed sweep is logged instead of reaching the
  // server. If the accounts sweep throws, the emails sweep is skipped for that round.
  return quib::net::serve(config, api, hub, presence, [&] {
    try {
      storage.accounts.sweep(now_ms(), quib::app::kSessionIdleMs);
      storage.emails.sweep(now_ms());
    } catch (const std::exception& failure) {
      quib::log_line(std::string("sweep failed: ") + failure.what());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // What the service does not catch where it happens ends it here with a line that says why,
  // rather than an abort.
  try {
    // Covers this thread only: an exception that escapes another thread still ends the process
    // through std::terminate.
    return run(argc, argv);
  } catch (const std::exception& failure) {
    quib::log_line(std::string("quib-server: stopped on an unexpected error: ") + failure.what());
  } catch (...) {
    quib::log_line("quib-server: stopped on an unexpected error");
  }
  return 1;
}
