// Channel invites: create, list and withdraw a channel's links; preview and accept a code; accept
// an invite sent to the caller.
#include <cstdint>

#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "limits/rate_limiter.hpp"

namespace quib::features {

namespace {

// Lets channel members make, list and withdraw invites, and lets others preview or accept them. A
// link's code appears in clear in the answer that creates it, while the storage gets its hash; a
// code sent in later is normalized and hashed by code_key to find the invite again. Preview and
// both ways of accepting run through counted_lookup, which charges the attempt first and refunds
// it unless no invite was found. Each passes it one function that does the lookup and one that
// builds the answer.
constexpr int64_t kLongestLifetimeS = int64_t{30} * 24 * 3600;
constexpr int64_t kMostUses = 1'000'000;
// Must equal the length of what crypto::invite_code() makes, or code_key would turn away the codes
// created here.
constexpr size_t kCodeLength = 26;

// The two zeros differ: max_uses 0 is valid and means no limit, while expires_in 0 is refused by
// create_invite.
struct CreateBody {
  int64_t expires_in = 0;  // seconds
  int64_t max_uses = 0;    // 0: no limit
  static constexpr auto members() {
    return std::tuple{http::member("expiresIn", &CreateBody::expires_in),
                      http::member("maxUses", &CreateBody::max_uses)};
  }
};

struct CodeBody {
  std::string code;
  static constexpr auto members() { return std::tuple{http::member("code", &CodeBody::code)}; }
};

// not_found leaves the switch and is answered as a missing invite. create_invite deals with that
// refusal before it comes here, because there it is the channel that is missing.
http::Response refused(storage::InviteRefusal refusal) {
  switch (refusal) {
    case storage::InviteRefusal::removed:
      return http::error(http::Error::removed);
    case storage::InviteRefusal::already_member:
      return http::error(http::Error::already_member);
    case storage::InviteRefusal::too_many_channels:
      return http::error(http::Error::too_many_channels);
    case storage::InviteRefusal::too_many_invites:
      return http::error(http::Error::too_many_invites);
    case storage::InviteRefusal::not_found:
      break;
  }
  return http::error(http::Error::invite_not_found);
}

// Codes are base32, whose letters mean the same in either case, so a hand-typed lower-case code
// works. Anything else that is not 26 characters of A-Z and 2-7 is no code.
std::optional<storage::InviteKey> code_key(std::string text) {
  if (text.size() != kCodeLength) return std::nullopt;
  for (auto& c : text) {
    // The letter is changed in the function's own copy, so the hash is taken over the upper-case
    // form: 'b' is 98, and 98 - 97 + 65 gives 66, 'B'. create_invite hashes the code as generated,
    // so generated codes must be upper case for the hashes to agree. A '1' or a '-' fails the next
    // test.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'))) return std::nullopt;
  }
  return storage::InviteKey{storage::InviteKey::Kind::code_hash, crypto::token_hash(text)};
}

// Guessing codes is slow: each lookup counts against the caller's address and account before
// it runs, in one step with the check of the limits (so parallel guesses cannot pass a limit
// together), and is taken back when it found an invite, whatever the answer then. `answer`
// turns what the lookup found into the response.
template <class Lookup, class Answer>
http::Response counted_lookup(app::Context& context, Lookup lookup, Answer answer) {
  auto& limiter = context.services.limiter;
  // The address is counted for everyone, the account only with a session, because preview is open
  // to people who are not signed in.
  std::vector<limits::RateLimiter::Count> counts{{"invite-address", context.request.peer}};
  if (context.session) counts.push_back({"invite-account", context.user_id()});
  if (auto wait = limiter.attempt_all(counts)) return http::rate_limited(*wait);
  auto outcome = lookup();
  auto* refusal = std::get_if<storage::InviteRefusal>(&outcome);
  // The refund depends on whether an invite was found, not on success. An accepted invite and an
  // already_member refusal both give the attempt back; not_found keeps it, and that includes text
  // which is no code at all. The same list is used for counting and refunding, so the two cannot
  // drift apart.
  if (!refusal || *refusal != storage::InviteRefusal::not_found)
    for (const auto& count : counts) limiter.take_back(count.rule, count.key);
  if (refusal) return refused(*refusal);
  // The value is taken by position because its type differs between callers: the outcome must keep
  // the value as its first alternative. The refusal has been returned by now, so this cannot
  // throw.
  return answer(std::get<0>(outcome));
}

http::Response create_invite(app::Context& context) {
  auto read = http::read_body<CreateBody>(context.request);
  if (!read.ok()) return read.failure();
  const auto& body = read.value();
  // The lower bound keeps an invite from being expired when it is made, and the upper one keeps
  // the product with 1000 below well inside int64_t.
  if (body.expires_in < 1 || body.expires_in > kLongestLifetimeS)
    return http::error(http::Error::invalid_invite, "An invite lasts from 1 second to 30 days.");
  if (body.max_uses < 0 || body.max_uses > kMostUses)
    return http::error(http::Error::invalid_invite,
                       "An invite is used from once to a million times, or without a limit (0).");

  auto& services = context.services;
  // The clear code lives in this variable until the answer, and the invite below gets its hash
  // alone. It cannot be shown again later, so the client has to keep it.
  auto code = crypto::invite_code();
  auto now = services.now_ms();
  // No invited user makes this a link that anyone with the code can use. A max_uses of 0 becomes
  // an empty optional and 5 stays 5, so the storage never sees 0 as a limit from here.
  storage::NewInvite invite{
      .id = crypto::new_id(),
      .channel_id = context.params.at("channelId"),
      .created_by = context.user_id(),
      .code_hash = crypto::token_hash(code),
      .invited_user = std::nullopt,
      .now = now,
      .expires_at = now + body.expires_in * 1000,
      .max_uses = body.max_uses ? std::optional(body.max_uses) : std::nullopt,
  };
  auto outcome = services.storage.invites.create(invite);
  if (auto* refusal = std::get_if<storage::InviteRefusal>(&outcome)) {
    // The creator left the channel meanwhile.
    if (*refusal == storage::InviteRefusal::not_found)
      return http::error(http::Error::not_found, "There is no such channel.");
    return refused(*refusal);
  }
  return http::json_response(
      200, {{"invite", app::invite_record(std::get<storage::Invite>(outcome))}, {"code", code}});
}

http::Response list_invites(app::Context& context) {
  auto& services = context.services;
  // The caller and the time go along with the channel: which invites are open, and which of them
  // this member gets, is settled in the storage and not filtered here.
  auto invites = services.storage.invites.open_invites(context.params.at("channelId"),
                                                       context.user_id(), services.now_ms());
  auto records = nlohmann::json::array();
  for (const auto& invite : invites) records.push_back(app::invite_record(invite));
  return http::json_response(200, {{"invites", records}});
}

http::Response withdraw_invite(app::Context& context) {
  auto& services = context.services;
  // Both ids from the path are passed on with the caller's, since the route asks for no more than
  // membership. A false result is answered as a missing invite, without saying why.
  if (!services.storage.invites.withdraw(context.params.at("channelId"),
                                         context.params.at("inviteId"), context.user_id(),
                                         services.now_ms()))
    return http::error(http::Error::invite_not_found);
  return http::no_content();
}

// An empty result stands for a visitor without a session. The session is tested first because the
// user id is meant for signed-in callers.
std::optional<std::string> viewer(const app::Context& context) {
  if (!context.session) return std::nullopt;
  return context.user_id();
}

http::Response preview_invite(app::Context& context) {
  auto read = http::read_body<CodeBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& services = context.services;
  // The body was read before this, so malformed JSON is not counted. The lambda names its return
  // type because its two returns differ, a bare refusal and a whole outcome, and the compiler
  // could not deduce one type from them.
  return counted_lookup(
      context,
      [&]() -> storage::InviteOutcome<storage::InvitePreview> {
        // A text that is no code is refused inside the lookup and not before it, so it counts as a
        // wrong guess.
        auto key = code_key(read.value().code);
        if (!key) return storage::InviteRefusal::not_found;
        return services.storage.invites.preview(*key, viewer(context), services.now_ms());
      },
      [](const storage::InvitePreview& preview) {
        return http::json_response(200, {{"invite", app::invite_preview_record(preview)}});
      });
}

// The answer step of both ways of accepting, passed to counted_lookup as a plain function.
http::Response joined(const storage::Channel& channel) {
  return http::json_response(200, {{"channel", app::channel_record(channel)}});
}

http::Response accept_code(app::Context& context) {
  auto read = http::read_body<CodeBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& services = context.services;
  return counted_lookup(
      context,
      [&]() -> storage::InviteOutcome<storage::Channel> {
        // The same steps as in the preview, but this lookup also joins the caller to the channel,
        // so the route needs a signed-in user.
        auto key = code_key(read.value().code);
        if (!key) return storage::InviteRefusal::not_found;
        return services.storage.invites.accept(*key, context.user_id(), services.now_ms());
      },
      joined);
}

http::Response accept_sent(app::Context& context) {
  auto& services = context.services;
  return counted_lookup(
      context,
      [&] {
        // The key holds the invite's id here and not a code hash, and its kind tells the storage
        // which of the two it is. The kind also ties the invite to the caller, whose id goes
        // along. Unknown ids are counted like wrong codes.
        return services.storage.invites.accept(
            {storage::InviteKey::Kind::sent_to_caller, context.params.at("inviteId")},
            context.user_id(), services.now_ms());
      },
      joined);
}

}  // namespace

std::vector<http::Route> invite_routes() {
  using http::Access;
  // Making, listing and withdrawing ask for channel membership; accepting asks for a session
  // alone, because the caller is not in the channel yet. The two accept paths differ in their
  // number of segments, so a code and an invite id do not get mixed up.
  return {
      {.method = "POST",
       .pattern = "/api/channels/{channelId}/invites",
       .access = Access::channel_member,
       .handler = create_invite},
      {.method = "GET",
       .pattern = "/api/channels/{channelId}/invites",
       .access = Access::channel_member,
       .handler = list_invites},
      {.method = "DELETE",
       .pattern = "/api/channels/{channelId}/invites/{inviteId}",
       .access = Access::channel_member,
       .handler = withdraw_invite},
      {.method = "POST",
       .pattern = "/api/invites/preview",
       .access = Access::anyone,  // the sign-in page shows where a link leads
       .handler = preview_invite},
      {.method = "POST",
       .pattern = "/api/invites/accept",
       .access = Access::signed_in,
       .handler = accept_code},
      {.method = "POST",
       .pattern = "/api/invites/{inviteId}/accept",
       .access = Access::signed_in,
       .handler = accept_sent},
  };
}

}  // namespace quib::features
