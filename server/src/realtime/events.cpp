#include "realtime/events.hpp"

#include "app/records.hpp"
#include "realtime/hub.hpp"

namespace quib::realtime {

Event user_updated(storage::User user) {
  auto id = user.id;
  return {UserUpdated{std::move(user)}, audience::ProfileViewers{std::move(id)}};
}

Event email_updated(std::string user_id, storage::EmailState email) {
  return {EmailUpdated{std::move(email)}, audience::User{std::move(user_id)}};
}

namespace {

nlohmann::json data(const UserUpdated& event) {
  return app::user_record(event.user);
}

nlohmann::json data(const EmailUpdated& event) {
  return app::email_record(event.email);
}

}  // namespace

std::string frame(const Event& event) {
  return std::visit([](const auto& payload) { return frame(payload.type, data(payload)); },
                    event.payload);
}

}  // namespace quib::realtime
