// PUT and DELETE /api/profile/avatar: the user's picture; GET /api/avatars/{file}: the pictures.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <system_error>

#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/avatar_files.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "limits/rate_limiter.hpp"
#include "media/avatar_image.hpp"

namespace quib::features {

namespace {

namespace fs = std::filesystem;

// Stores, serves and removes users' pictures, each kept as a file under a fresh name that the
// account's avatar address points to. An upload writes the file before the account names it and
// deletes the old one only after the account has changed. A stop in between therefore leaves at
// worst a file without an account, which sweep_avatar_files collects. Addresses become file names
// only through file_name_of, so this prefix, its pattern and the GET route must agree.
constexpr const char* kAvatarPath = "/api/avatars/";

// Must stay longer than an upload takes from write_file to the commit in set_avatar, or a sweep
// could delete a picture about to be named.
constexpr auto kUploadSettles = std::chrono::minutes(1);

fs::path avatar_folder(const std::string& data_dir) {
  return fs::path(data_dir) / "avatars";
}

fs::path avatar_folder(const app::Services& services) {
  return avatar_folder(services.config.data_dir);
}

// The file name an address of ours ends in, or empty for anything else.
std::string file_name_of(std::string_view url) {
  // The whole address must match, and the name admits no slash and no dot but the one before the
  // extension, so a result can't point outside the avatar folder.
  static const std::regex form("/api/avatars/([a-z2-7]{26}\\.(jpg|png))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(url.begin(), url.end(), match, form)) return {};
  return match[1].str();
}

// Written whole under a temporary name first, so that no reader ever sees half a picture.
bool write_file(const fs::path& path, const std::string& bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  auto partial = path;
  // The partial file lies beside its target, so the rename stays within one file system. "x.png"
  // becomes "x.png.partial", a name that file_name_of rejects and the sweep accepts.
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when flushed, on a full disk for example, so the check comes
    // after the flush. The enclosing block closes the file before the rename.
    if (!out.flush()) {
      fs::remove(partial, error);
      return false;
    }
  }
  fs::rename(partial, path, error);
  if (error) fs::remove(partial, error);
  return !error;
}

http::Response user_answer(const storage::User& user) {
  return http::json_response(200, {{"user", app::user_record(user)}});
}

http::Response upload_avatar(app::Context& context) {
  auto& services = context.services;
  const auto& user_id = context.user_id();
  // Counted before the picture is decoded, so uploads that turn out invalid use up attempts too.
  if (auto wait = services.limiter.attempt("avatar-upload", user_id))
    return http::rate_limited(*wait);

  auto made = media::make_avatar(context.request.body);
  if (auto* refusal = std::get_if<media::Refusal>(&made))
    return http::error(http::Error::invalid_avatar, refusal->message);
  auto& avatar = std::get<media::Avatar>(made);

  auto name = crypto::new_id() + "." + avatar.extension;
  auto path = avatar_folder(services) / name;
  if (!write_file(path, avatar.bytes)) return http::error(http::Error::unavailable);
  auto changed = services.storage.accounts.set_avatar(user_id, kAvatarPath + name);
  // No account took the new address, so the file just written is removed again.
  if (!changed) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return http::error(http::Error::unauthorized);
  }
  // The old address comes from set_avatar's own answer, so the file deleted is the one this change
  // replaced.
  delete_avatar_file(services, changed->old_url);
  return user_answer(changed->user);
}

http::Response remove_avatar(app::Context& context) {
  auto& services = context.services;
  auto changed = services.storage.accounts.set_avatar(context.user_id(), std::nullopt);
  if (!changed) return http::error(http::Error::unauthorized);
  delete_avatar_file(services, changed->old_url);
  return user_answer(changed->user);
}

http::Response serve_avatar(app::Context& context) {
  // Putting the prefix back sends the requested name through the same pattern as stored addresses.
  // A name such as "notes.txt" comes back empty and is answered as not found.
  auto name = file_name_of(kAvatarPath + context.params.at("file"));
  if (name.empty()) return http::error(http::Error::not_found);
  auto path = avatar_folder(context.services) / name;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return http::error(http::Error::not_found);
  http::Response response;
  response.file = path.string();
  response.set_header("Content-Type", name.ends_with(".png") ? "image/png" : "image/jpeg");
  // A name is never reused: a new picture gets a new one.
  response.set_header("Cache-Control", "public, max-age=31536000, immutable");
  // Tells browsers to keep to the Content-Type above instead of guessing one from the bytes.
  response.set_header("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace

void delete_avatar_file(const app::Services& services, const std::optional<std::string>& url) {
  if (!url) return;
  auto name = file_name_of(*url);
  if (name.empty()) return;
  std::error_code ignored;
  fs::remove(avatar_folder(services) / name, ignored);
}

int sweep_avatar_files(const std::string& data_dir, storage::Accounts& accounts) {
  // Files with other names are never touched. Partial files match too, and since no address can
  // name one, they go once they are old enough.
  static const std::regex ours("[a-z2-7]{26}\\.(jpg|png)(\\.partial)?");
  auto settled = fs::file_time_type::clock::now() - kUploadSettles;
  std::vector<fs::path> candidates;
  std::error_code error;
  // increment(error) ends the listing on a failure where ++ would throw; a missing folder lists
  // nothing.
  for (fs::directory_iterator entry(avatar_folder(data_dir), error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code unreadable;
    if (!std::regex_match(entry->path().filename().string(), ours) ||
        !entry->is_regular_file(unreadable))
      continue;
    auto written = entry->last_write_time(unreadable);
    // A file whose time can't be read stays. At 12:01:00 the limit is 12:00:00, so a file written
    // at 12:00:30 stays as well.
    if (!unreadable && written < settled) candidates.push_back(entry->path());
  }
  // Read after the listing: a file that a commit names only after this read was written just
  // before it, so it was too young to be listed.
  std::set<std::string> named;
  // An address that isn't ours adds an empty name, which equals no candidate.
  for (const auto& url : accounts.avatar_urls()) named.insert(file_name_of(url));
  int removed = 0;
  for (const auto& path : candidates) {
    if (named.contains(path.filename().string())) continue;
    std::error_code ignored;
    if (fs::remove(path, ignored)) ++removed;
  }
  return removed;
}

std::vector<http::Route> avatar_routes() {
  return {
      {.method = "PUT",
       .pattern = "/api/profile/avatar",
       .access = http::Access::signed_in,
       .handler = upload_avatar,
       .body_limit = http::kUploadBodyLimit,
       .decodes = true},
      {.method = "DELETE",
       .pattern = "/api/profile/avatar",
       .access = http::Access::signed_in,
       .handler = remove_avatar},
      {.method = "GET",
       .pattern = "/api/avatars/{file}",
       .access = http::Access::anyone,
       .handler = serve_avatar},
  };
}

}  // namespace quib::features
