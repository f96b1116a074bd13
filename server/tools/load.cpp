// quib-load: measures the service on loopback. Prints sign-in latency (Argon2id dominates it),
// the latency of reads that need no hashing (one without the database, one with it) idle and
// while many connections sign in at once, and the
// delivery latency of one event fanned out to many realtime sockets.
//   quib-load --origin http://127.0.0.1:PORT [--sockets 1000] [--events 20] [--sign-ins 20]
//             [--sign-in-load 200] [--reads 3000]
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"

using namespace quib::tools;

namespace {

// Socket 8 waits until one earlier socket is ready or has failed, so at most eight tickets, the
// new one included, are outstanding while sockets open in time.
constexpr int kTicketsAhead = 8;  // tickets asked for before their sockets opened

// Shared between the io threads, whose handlers write the counts, and the measuring thread, which
// waits on `changed`. The handlers hold it by reference, so it must outlive every socket and the
// threads that run them.
struct Run {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> sent;  // per event
  std::vector<double> latencies_ms;
  int sockets = 0, ready = 0, failed = 0;
  std::vector<int> delivered;  // per event
};

// Counts "ready" frames and the arrival of each numbered `user.updated`.
std::shared_ptr<RealtimeSocket> counting_socket(asio::io_context& io, Run& run) {
  auto on_frame = [&run](const nlohmann::json& frame, Clock::time_point now) {
    std::string type = frame.value("type", "");
    bool wake = false;  // the waiting thread only when it may go on
    {
      std::lock_guard lock(run.mutex);
      if (type == "ready") {
        ++run.ready;
        wake = true;  // the opening loop keeps only a few tickets ahead
      } else if (type == "user.updated") {
        auto nickname = frame["data"].value("nickname", "");
        // The number follows a one-letter prefix: "e12" gives event 12. The bounds check below
        // drops numbers outside this run.
        size_t event = nickname.size() > 1 ? std::stoul(nickname.substr(1)) : 0;
        if (event < run.sent.size()) {
          run.latencies_ms.push_back(elapsed_ms(run.sent[event], now));
          // Only the delivery that completes the event wakes the waiter: with 1000 sockets, the
          // first 999 pass silently, which keeps needless wake-ups out of the measured time.
          wake = ++run.delivered[event] == run.sockets;
        }
      }
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    if (wake) run.changed.notify_all();
  };
  // A failure counts towards the opening waits just as "ready" does, so a socket that never opens
  // does not hold them until their timeout.
  auto on_fail = [&run] {
    std::lock_guard lock(run.mutex);
    ++run.failed;
    run.changed.notify_all();
  };
  return std::make_shared<RealtimeSocket>(io, on_frame, on_fail);
}

// Reads alternate between one that needs no database (GET /api/features) and one that reads it
// (GET /api/session with a token), one every 2 ms; their times in milliseconds, by kind.
struct Reads {
  std::vector<double> plain, database;
  void add(const Reads& more) {
    plain.insert(plain.end(), more.plain.begin(), more.plain.end());
    database.insert(database.end(), more.database.begin(), more.database.end());
  }
};

// Paces reads on a fixed schedule: `next` advances by 2 ms whatever a read took. After a 10 ms
// read the overdue ones follow without sleeping, since `sleep_until` returns at once for a past
// time. Each latency starts at the actual send, so time spent behind schedule is not part of it.
Reads time_reads(Http& http, const std::string& token, int count) {
  Reads reads;
  auto next = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(2);
    bool plain = i % 2 == 0;
    int status = 0;
    auto start = Clock::now();
    http.request(bhttp::verb::get, plain ? "/api/features" : "/api/session", nullptr,
                 plain ? "" : token, &status);
    (plain ? reads.plain : reads.database).push_back(elapsed_ms(start));
    if (status != 200) std::fprintf(stderr, "quib-load: a read answered %d\n", status);
  }
  return reads;
}

// An empty list gives 0, because `max_element` would return the end iterator, which must not be
// dereferenced.
double longest(const std::vector<double>& times) {
  return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

// The ratio is loaded p99 over idle p99: 0.5 ms idle and 1.0 ms loaded print 2.00. An idle p99 of
// 0 prints 0 instead of dividing by it.
void print_reads(const char* what, const std::vector<double>& idle,
                 const std::vector<double>& loaded, int connections) {
  double idle_p99 = percentile(idle, 0.99), loaded_p99 = percentile(loaded, 0.99);
  std::printf(
      "%s: idle p50 %.2f ms, p99 %.2f ms, max %.1f ms; while %d connections sign in p50 %.2f ms, "
      "p99 %.2f ms, max %.1f ms; p99 ratio %.2f\n",
      what, percentile(idle, 0.5), idle_p99, longest(idle), connections, percentile(loaded, 0.5),
      loaded_p99, longest(loaded), idle_p99 > 0 ? loaded_p99 / idle_p99 : 0);
}

// Reads keep their latency while `connections` sign in over and over: prints each kind's p50,
// p99 and max idle and under that load. Idle and loaded spells alternate, so that a change in
// the machine's other load shows in both.
int reads_under_sign_ins(asio::io_context& io, const Target& target, const std::string& username,
                         const std::string& password, const std::string& token, int connections,
                         int reads) {
  // Each spell gets `reads / kRounds` reads, rounded down: 3000 gives 1000 a spell, half of each
  // kind, so 3000 of each kind over all six spells.
  constexpr int kRounds = 3;
  Http reader(io, target);
  time_reads(reader, token, 20);  // warm up

  // `loading` is the gate that lets the loaders sign in, and `stop` ends their loops. The rest are
  // counts that this thread reads while the loaders change them, hence atomics.
  std::atomic<bool> loading = false, stop = false;
  std::atomic<int> signed_in = 0, turned_away = 0, failed = 0, connected = 0, in_flight = 0;
  std::vector<std::thread> loaders;
  loaders.reserve(connections);
  // The loaders capture this function's locals by reference, so they have to be joined before it
  // returns.
  for (int i = 0; i < connections; ++i)
    loaders.emplace_back([&] {
      try {
        // Each loader has its own io_context and connection, so sign-ins run in parallel and share
        // nothing but the atomics.
        asio::io_context own;
        Http http(own, target);
        ++connected;
        while (!stop) {
          if (!loading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
          }
          int status = 0;
          // Raised before the request and lowered after the answer, so that the start of a round
          // can wait for zero: sign-ins left over from a loaded spell would otherwise slow the
          // next idle one.
          ++in_flight;
          http.request(bhttp::verb::post, "/api/session",
                       {{"username", username}, {"password", password}, {"transport", "bearer"}},
                       "", &status);
          --in_flight;
          if (status == 200) {
            ++signed_in;
          } else if (status == 503) {
            // Being turned away is expected under load and leaves the exit status alone; only
            // `failed` makes the run fail.
            ++turned_away;  // as a client does: wait for Retry-After
            std::this_thread::sleep_for(std::chrono::seconds(1));
          } else {
            ++failed;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }
      } catch (const std::exception&) {
        // An exception ends this loader for good, while the others carry on with fewer
        // connections.
        ++failed;
      }
    });
  // Measuring starts once each loader has either connected or failed, so connection set-up does
  // not disturb the first idle spell.
  while (connected + failed < connections)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  Reads idle, loaded;
  double loaded_s = 0;
  int loaded_sign_ins = 0;
  for (int round = 0; round < kRounds; ++round) {
    while (in_flight > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    idle.add(time_reads(reader, token, reads / kRounds));
    loading = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the lane fills up
    // Taken after the half-second ramp-up, so the sign-ins and seconds reported cover the same
    // stretch, the one in which reads are timed.
    int before = signed_in;
    auto started = Clock::now();
    loaded.add(time_reads(reader, token, reads / kRounds));
    loaded_s += std::chrono::duration<double>(Clock::now() - started).count();
    loaded_sign_ins += signed_in - before;
    // This only stops new sign-ins; those already sent still finish, and count in `signed_in` but
    // not in `loaded_sign_ins`.
    loading = false;
  }
  // Loaders look at `stop` between requests, so joining waits for a running sign-in or pause to
  // end.
  stop = true;
  for (auto& loader : loaders) loader.join();

  std::printf("reads paced 2 ms apart in %d idle and %d loaded spells, %zu of each kind:\n",
              kRounds, kRounds, idle.plain.size() + loaded.plain.size());
  print_reads("  GET /api/features (no database)", idle.plain, loaded.plain, connections);
  print_reads("  GET /api/session (a database read)", idle.database, loaded.database, connections);
  std::printf("  (%d sign-ins in %.1f s of loaded spells, %d turned away with 503, %d failed)\n",
              loaded_sign_ins, loaded_s, turned_away.load(), failed.load());
  return failed > 0 ? 1 : 0;
}

// Runs the measurements in order on one fresh account and returns the exit status: 0 when all
// completed, 1 when a step failed, 2 for a missing or malformed origin.
int measure(int argc, char** argv) {
  std::string origin;
  int sockets = 1000, events = 20, sign_ins = 20, sign_in_load = 0, reads = 3000;
  // Arguments are taken in pairs. An unknown name is skipped with its value, and a last name
  // without a value is ignored; a value that is no number throws out of `std::stoi` and ends in
  // `main`.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--origin") origin = value;
    if (name == "--sockets") sockets = std::stoi(value);
    if (name == "--events") events = std::stoi(value);
    if (name == "--sign-ins") sign_ins = std::stoi(value);
    if (name == "--sign-in-load") sign_in_load = std::stoi(value);
    if (name == "--reads") reads = std::stoi(value);
  }
  auto parsed = parse_origin(origin);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: quib-load --origin http://HOST:PORT [--sockets N] [--events N] "
                 "[--sign-ins N] [--sign-in-load N] [--reads N]\n");
    return 2;
  }
  const Target target = *parsed;
  raise_open_files();

  asio::io_context io;
  Http http(io, target);
  // The clock's last digits keep names of successive runs apart: 1700012345 gives "load_12345".
  std::string username = "load_" + std::to_string(std::time(nullptr) % 100000);
  std::string password = "a load test password";
  int status = 0;
  auto account = http.request(
      bhttp::verb::post, "/api/account",
      {{"username", username}, {"password", password}, {"transport", "bearer"}}, "", &status);
  if (status != 200) {
    std::fprintf(stderr, "quib-load: registering failed (%d)\n", status);
    return 1;
  }
  std::string token = account["token"];

  // These sign-ins go one after another on one connection, so they show the latency without
  // competing load.
  std::vector<double> sign_in_ms;
  for (int i = 0; i < sign_ins; ++i) {
    auto start = Clock::now();
    http.request(bhttp::verb::post, "/api/session",
                 {{"username", username}, {"password", password}, {"transport", "bearer"}}, "",
                 &status);
    sign_in_ms.push_back(elapsed_ms(start));
    if (status != 200) {
      std::fprintf(stderr, "quib-load: signing in failed (%d)\n", status);
      return 1;
    }
  }
  std::printf("sign-in (Argon2id, libsodium interactive): p50 %.1f ms, p99 %.1f ms over %d\n",
              percentile(sign_in_ms, 0.5), percentile(sign_in_ms, 0.99), sign_ins);
  if (sign_in_load > 0 &&
      reads_under_sign_ins(io, target, username, password, token, sign_in_load, reads) != 0) {
    std::fprintf(stderr, "quib-load: some sign-ins under load failed\n");
    return 1;
  }

  // Declared before the io_context, the sockets and the threads, so it is destroyed after them: on
  // an early return too, no handler can touch it once it is gone.
  Run run;
  run.sockets = sockets;
  run.sent.resize(static_cast<size_t>(events));
  run.delivered.assign(static_cast<size_t>(events), 0);
  asio::io_context socket_io;
  std::vector<std::shared_ptr<RealtimeSocket>> open;
  open.reserve(static_cast<size_t>(sockets));
  IoThreads socket_threads(socket_io, 4);  // a reader as fast as the service's writers
  auto opening = Clock::now();
  for (int i = 0; i < sockets; ++i) {
    {
      // One session holds only a few live tickets, as a client with a few tabs would.
      std::unique_lock lock(run.mutex);
      // The result is ignored: after 30 seconds without progress the loop goes on, and the check
      // after it decides whether enough sockets opened.
      run.changed.wait_for(lock, std::chrono::seconds(30),
                           [&] { return run.ready + run.failed + kTicketsAhead > i; });
    }
    auto ticket = http.request(bhttp::verb::post, "/api/realtime/tickets", nullptr, token, &status);
    if (status != 200) {
      std::fprintf(stderr, "quib-load: no ticket (%d)\n", status);
      return 1;
    }
    auto socket = counting_socket(socket_io, run);
    socket->open(target, ticket["ticket"]);
    open.push_back(socket);
  }
  {
    std::unique_lock lock(run.mutex);
    run.changed.wait_for(lock, std::chrono::seconds(60),
                         [&] { return run.ready + run.failed >= sockets; });
    // Catches both a timeout and failed sockets, since the wait above also ends when failures make
    // up the number.
    if (run.ready < sockets) {
      std::fprintf(stderr, "quib-load: only %d of %d sockets opened\n", run.ready, sockets);
      return 1;
    }
  }
  std::printf("opened %d sockets in %.0f ms\n", sockets, elapsed_ms(opening));

  std::vector<double> last_ms;
  for (int event = 0; event < events; ++event) {
    {
      // The start time is stored before the request is sent, because an io thread may read the
      // event before the request itself returns.
      std::lock_guard lock(run.mutex);
      run.sent[static_cast<size_t>(event)] = Clock::now();
    }
    http.request(bhttp::verb::patch, "/api/profile", {{"nickname", "e" + std::to_string(event)}},
                 token, &status);
    std::unique_lock lock(run.mutex);
    // The next event is not sent until all sockets have this one, so deliveries of different
    // events never queue behind each other.
    if (!run.changed.wait_for(lock, std::chrono::seconds(30), [&] {
          return run.delivered[static_cast<size_t>(event)] >= sockets;
        })) {
      std::fprintf(stderr, "quib-load: event %d reached %d of %d sockets\n", event,
                   run.delivered[static_cast<size_t>(event)], sockets);
      return 1;
    }
    // Ends when this thread has woken, so it includes the wake-up, whereas `latencies_ms` uses the
    // time each frame was read.
    last_ms.push_back(elapsed_ms(run.sent[static_cast<size_t>(event)]));
  }
  std::printf(
      "realtime fan-out to %d sockets, %d events: delivery p50 %.2f ms, p99 %.2f ms; "
      "last socket p50 %.2f ms\n",
      sockets, events, percentile(run.latencies_ms, 0.5), percentile(run.latencies_ms, 0.99),
      percentile(last_ms, 0.5));
  return 0;
}

}  // namespace

// Turns any exception from the measurements, such as a lost connection, into a message and exit
// status 1.
int main(int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quib-load: %s\n", error.what());
    return 1;
  }
}
