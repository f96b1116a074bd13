/*
 * Keeps one secret in the Secret Service through libsecret's blocking calls. Reading, writing and
 * removing pass the same schema and the same two attributes, which is how they reach the same
 * item; a change to any of these would leave an item stored earlier unfound. Failures arrive as a
 * GError and leave as an Error, while a missing item is a normal answer.
 */
#include "linux/secret_service.h"

#include <utility>

#include "platform.h"

namespace quib {
namespace {

// Serves both as the item's label and as its "name" attribute, so changing it affects lookup as
// well as display.
constexpr const char* kName = "Quib/session";

// The GError's message and its code within its domain; the error is freed.
Error takeFailure(GError* error) {
  // Built before the free below, because the message belongs to the GError.
  Error failure =
      systemError(error->message ? error->message : "", static_cast<std::uint32_t>(error->code));
  g_error_free(error);
  return failure;
}

}  // namespace

const SecretSchema& sessionSchema() {
  // Static, so the reference handed out stays valid for every caller. The entry with a null name
  // ends the attribute list.
  static const SecretSchema schema = {
      "app.quib.desktop.Session",
      SECRET_SCHEMA_NONE,
      {
          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      // the library's reserved members
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return schema;
}

SecretServiceStore::SecretServiceStore(std::string application)
    : application_(std::move(application)) {}

Result<std::optional<std::string>> SecretServiceStore::read() {
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(&sessionSchema(), nullptr, &error, "application",
                                         application_.c_str(), "name", kName, nullptr);
  if (error) return takeFailure(error);
  // Null without an error means that no item matched; a stored empty secret comes back as an empty
  // string instead.
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied before the unref, as the bytes belong to the value.
  std::string copy = length > 0 ? std::string(bytes, length) : std::string();
  secret_value_unref(value);
  return std::optional<std::string>{std::move(copy)};
}

Result<void> SecretServiceStore::write(std::string_view bytes) {
  // The secret lives in the library's non-pageable memory from here on.
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      &sessionSchema(), SECRET_COLLECTION_DEFAULT, kName, value, nullptr, &error, "application",
      application_.c_str(), "name", kName, nullptr);
  // Released ahead of both checks, so no return path below leaks it.
  secret_value_unref(value);
  if (error) return takeFailure(error);
  // A dismissed unlock prompt can end the call without an error; it saved nothing all the same.
  if (!stored) return systemError("The keyring did not save the secret", G_IO_ERROR_CANCELLED);
  return {};
}

Result<bool> SecretServiceStore::remove() {
  GError* error = nullptr;
  const gboolean removed =
      secret_password_clear_sync(&sessionSchema(), nullptr, &error, "application",
                                 application_.c_str(), "name", kName, nullptr);
  if (error) return takeFailure(error);
  // False when there was no matching item to remove, which is not a failure.
  return removed != FALSE;
}

std::unique_ptr<CredentialStore> sessionCredentialStore() {
  return std::make_unique<SecretServiceStore>(QUIB_SECRET_APPLICATION);
}

}  // namespace quib
