#include "linux/secret_service.h"

#include <mutex>
#include <utility>

#include "platform.h"

// The Secret Service as this program sees it: the library's own, except for prompts. The library
// never answers a call whose prompt was dismissed (it completes no result), and it counts a
// dismissed prompt that names the object "/" as done; here both end with an error.
struct QuibSecretService {
  SecretService parent;
};
struct QuibSecretServiceClass {
  SecretServiceClass parent_class;
};

namespace quib {
namespace {

G_DEFINE_TYPE(QuibSecretService, quib_secret_service, SECRET_TYPE_SERVICE)

constexpr const char* kName = "Quib/session";

// The prompt's result, or the error that says why there is none.
GVariant* promptAnswer(GVariant* result, GError* failure, GError** error) {
  if (failure) {
    if (result) g_variant_unref(result);
    g_propagate_error(error, failure);
    return nullptr;
  }
  const bool namesNothing = result && g_variant_is_of_type(result, G_VARIANT_TYPE_OBJECT_PATH) &&
                            g_str_equal(g_variant_get_string(result, nullptr), "/");
  if (result && !namesNothing) return result;
  if (result) g_variant_unref(result);
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "The keyring prompt was dismissed");
  return nullptr;
}

GVariant* promptSync(SecretService*, SecretPrompt* prompt, GCancellable* cancellable,
                     const GVariantType* type, GError** error) {
  GError* failure = nullptr;
  GVariant* result = secret_prompt_perform_sync(prompt, nullptr, cancellable, type, &failure);
  return promptAnswer(result, failure, error);
}

void onPromptPerformed(GObject* prompt, GAsyncResult* performed, gpointer data) {
  GTask* task = G_TASK(data);
  GError* failure = nullptr;
  GVariant* result = secret_prompt_perform_finish(SECRET_PROMPT(prompt), performed, &failure);
  GError* error = nullptr;
  if (GVariant* answer = promptAnswer(result, failure, &error)) {
    g_task_return_pointer(task, answer, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  } else {
    g_task_return_error(task, error);
  }
  g_object_unref(task);
}

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* type,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(self, cancellable, callback, data);
  secret_prompt_perform(prompt, nullptr, type, cancellable, onPromptPerformed, task);
}

GVariant* promptFinish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void quib_secret_service_class_init(QuibSecretServiceClass* type) {
  type->parent_class.prompt_sync = promptSync;
  type->parent_class.prompt_async = promptAsync;
  type->parent_class.prompt_finish = promptFinish;
}

void quib_secret_service_init(QuibSecretService*) {}

// The GError's message and its code within its domain; the error is freed.
Error takeFailure(GError* error) {
  // Built before the free below, because the message belongs to the GError.
  Error failure =
      systemError(error->message ? error->message : "", static_cast<std::uint32_t>(error->code));
  g_error_free(error);
  return failure;
}

// The program's one connection to the Secret Service, made on first use; a failure is not kept.
Result<SecretService*> sharedService() {
  static std::mutex mutex;
  static SecretService* service = nullptr;
  std::lock_guard lock(mutex);
  if (service) return service;
  GError* error = nullptr;
  service = secret_service_open_sync(quib_secret_service_get_type(), nullptr,
                                     SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) return takeFailure(error);
  return service;
}

// The item's attributes; the table borrows the strings.
GHashTable* itemAttributes(const std::string& application) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("application"),
                      const_cast<char*>(application.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("name"), const_cast<char*>(kName));
  return attributes;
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
  auto service = sharedService();
  if (!service) return service.error();
  GError* error = nullptr;
  GHashTable* attributes = itemAttributes(application_);
  SecretValue* value =
      secret_service_lookup_sync(service.value(), &sessionSchema(), attributes, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) return takeFailure(error);
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string copy = length > 0 ? std::string(bytes, length) : std::string();
  secret_value_unref(value);
  return std::optional<std::string>{std::move(copy)};
}

Result<void> SecretServiceStore::write(std::string_view bytes) {
  auto service = sharedService();
  if (!service) return service.error();
  // The secret lives in the library's non-pageable memory from here on.
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  GHashTable* attributes = itemAttributes(application_);
  const gboolean stored =
      secret_service_store_sync(service.value(), &sessionSchema(), attributes,
                                SECRET_COLLECTION_DEFAULT, kName, value, nullptr, &error);
  g_hash_table_unref(attributes);
  secret_value_unref(value);
  if (error) return takeFailure(error);
  // A call the library refuses (its checks warn) fails without an error; it saved nothing.
  if (!stored) return systemError("The keyring did not save the secret", G_IO_ERROR_CANCELLED);
  return {};
}

Result<bool> SecretServiceStore::remove() {
  auto service = sharedService();
  if (!service) return service.error();
  GError* error = nullptr;
  GHashTable* attributes = itemAttributes(application_);
  const gboolean removed =
      secret_service_clear_sync(service.value(), &sessionSchema(), attributes, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) return takeFailure(error);
  return removed != FALSE;
}

std::unique_ptr<CredentialStore> sessionCredentialStore() {
  return std::make_unique<SecretServiceStore>(QUIB_SECRET_APPLICATION);
}

}  // namespace quib
