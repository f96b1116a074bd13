#pragma once
// What every session of one server shares. It outlives them all (see serve()).
#include <boost/asio/thread_pool.hpp>

#include "app/api.hpp"
#include "config.hpp"
#include "net/answer_budget.hpp"
#include "net/connection_limits.hpp"
#include "realtime/hub.hpp"
#include "realtime/presence.hpp"

namespace quib::net {

struct SharedState {
  const Config& config;
  app::Api& api;
  realtime::Hub& hub;
  realtime::Presence& presence;       // told of each realtime socket that opens and closes
  boost::asio::thread_pool& workers;  // request handlers run here, never on network threads
  ConnectionLimits& limits;
  AnswerBudget& answers;  // answer bytes waiting for slow readers
};

}  // namespace quib::net
