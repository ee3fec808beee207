/*
 * Keeps each session's private key as one item in the default keyring, reached with blocking
 * libsecret calls. `open` must succeed first: it connects, takes the default collection, and
 * returns the keys already stored for this data folder; `put` and `remove` then reuse the two
 * handles it left. Each operation makes its own Deadline, whose cancellable is passed to the
 * libsecret calls so that a silent service cannot block them past the timeout. Text forms of a key
 * made along the way are wiped before their memory is released.
 */
#include "commands/secret_key_store.hpp"

#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/app_handle.hpp"

namespace vtq::commands {

namespace {

// Built once, on first use, and alive until the process ends, so the pointer can be handed out
// freely. The zeroed `s{}` matters: the first attribute left without a name ends the list.
const SecretSchema* key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.atelierverdalsoft.verdaltessanworkspaceapp.SessionKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"data-folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"session", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Cancels its cancellable once `timeout` has passed, unless destroyed first.
class Deadline {
  public:
    // The cancellable is made before the thread that uses it starts. The wait yields false only
    // when the timeout has passed with `done_` still unset, and only then is the cancellable
    // triggered.
    explicit Deadline(std::chrono::milliseconds timeout)
        : cancellable_(g_cancellable_new()), thread_([this, timeout] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, timeout, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable_);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so the waiting thread cannot miss it between testing `done_`
            // and going to sleep.
            done_ = true;
        }
        ended_.notify_one();
        // The thread must have ended before the cancellable it may still touch is released.
        thread_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* get() const { return cancellable_; }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    // Declared last, so the mutex, condition variable and flag exist before the thread starts
    // using them.
    std::thread thread_;
};

// Takes ownership of `error`: the message is copied before the error is freed. The fallback serves
// calls that fail without setting one.
std::string taken_message(GError* error, const char* fallback) {
    std::string text = error != nullptr ? error->message : fallback;
    if (error != nullptr) g_error_free(error);
    return text;
}

// A session bus this process may reach without starting one (GLib would otherwise launch a bus of
// its own through dbus-launch).
bool session_bus_named() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    struct stat st {};
    const std::string bus = std::string(runtime) + "/bus";
    // With XDG_RUNTIME_DIR at /run/user/1000, /run/user/1000/bus must exist and be a socket; a
    // plain file of that name does not count.
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class SecretKeyStore final : public KeyStore {
  public:
    SecretKeyStore(std::string folder, std::chrono::milliseconds timeout)
        : folder_(std::move(folder)), timeout_(timeout) {}
    ~SecretKeyStore() override {
        if (collection_ != nullptr) g_object_unref(collection_);
        if (service_ != nullptr) g_object_unref(service_);
    }

    // One Deadline covers the connection, the collection and the search together, so the timeout
    // bounds their total and not each step. On a failure the handles already obtained stay in the
    // members, and the destructor releases them.
    std::expected<std::map<std::string, std::string>, std::string> open() override {
        if (!session_bus_named()) return std::unexpected(std::string("no session bus"));
        Deadline deadline(timeout_);
        GError* error = nullptr;
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                            SECRET_SERVICE_OPEN_SESSION, deadline.get(), &error);
        if (service_ == nullptr) return std::unexpected(taken_message(error, "no Secret Service"));
        collection_ = secret_collection_for_alias_sync(
            service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &error);
        // An alias that points to no collection gives null without an error, hence the fallback
        // text.
        if (collection_ == nullptr) {
            return std::unexpected(taken_message(error, "no default keyring"));
        }
        // Unlocking would ask the desktop for the keyring's password.
        if (secret_collection_get_locked(collection_)) {
            return std::unexpected(std::string("the default keyring is locked"));
        }
        // A null session leaves that attribute out, so the search matches the items of each
        // session in this folder.
        GHashTable* attributes = attributes_of(nullptr);
        // Without SECRET_SEARCH_ALL a single match would come back. No unlock flag is given, so
        // locked items are returned as they are and `read_item` skips them.
        GList* items = secret_service_search_sync(
            service_, key_schema(), attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
            deadline.get(), &error);
        g_hash_table_unref(attributes);
        // The error decides, not the list: a null GList is simply an empty one, meaning no key is
        // stored yet.
        if (error != nullptr) return std::unexpected(taken_message(error, ""));
        std::map<std::string, std::string> keys;
        for (GList* l = items; l != nullptr; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            // An unreadable item is skipped without failing the rest. If two items name the same
            // session, `insert` keeps the first.
            if (auto key = read_item(item)) keys.insert(std::move(*key));
        }
        g_list_free_full(items, g_object_unref);
        return keys;
    }

    // The DER is stored as base64 because the item is declared text/plain.
    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes, so a session keeps a
    // single item.
    std::expected<void, std::string> put(std::string_view session, std::string_view der) override {
        if (collection_ == nullptr) return std::unexpected(std::string("no Secret Service"));
        Deadline deadline(timeout_);
        const std::string name(session);
        GHashTable* attributes = attributes_of(name.c_str());
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(der.data()), der.size());
        SecretValue* value = secret_value_new(text, -1, "text/plain");
        // The SecretValue holds its own copy, and this base64 text is the key in another form, so
        // it is wiped before being freed.
        OPENSSL_cleanse(text, std::strlen(text));
        g_free(text);
        const std::string label = "Verdal Tessan : clé de signature de la session " + name;
        GError* error = nullptr;
        SecretItem* item =
            secret_item_create_sync(collection_, key_schema(), attributes, label.c_str(), value,
                                    SECRET_ITEM_CREATE_REPLACE, deadline.get(), &error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (item == nullptr) return std::unexpected(taken_message(error, "key not kept"));
        // The returned item only proves success; its reference is not needed further.
        g_object_unref(item);
        return {};
    }

    // Goes by the service and the attributes, without the collection. Removing a session that has
    // no item succeeds.
    std::expected<void, std::string> remove(std::string_view session) override {
        if (service_ == nullptr) return std::unexpected(std::string("no Secret Service"));
        Deadline deadline(timeout_);
        const std::string name(session);
        GHashTable* attributes = attributes_of(name.c_str());
        GError* error = nullptr;
        // False without an error when the store held no such item.
        secret_service_clear_sync(service_, key_schema(), attributes, deadline.get(), &error);
        g_hash_table_unref(attributes);
        if (error != nullptr) return std::unexpected(taken_message(error, ""));
        return {};
    }

  private:
    // The attributes of this data folder's items, or of one session's item.
    GHashTable* attributes_of(const char* session) const {
        if (session == nullptr) {
            return secret_attributes_build(key_schema(), "application", kAppIdentifier,
                                           "data-folder", folder_.c_str(), nullptr);
        }
        return secret_attributes_build(key_schema(), "application", kAppIdentifier, "data-folder",
                                       folder_.c_str(), "session", session, nullptr);
    }

    // The session and DER of an unlocked item whose secret was read.
    static std::optional<std::pair<std::string, std::string>> read_item(SecretItem* item) {
        if (secret_item_get_locked(item)) return std::nullopt;
        GHashTable* attributes = secret_item_get_attributes(item);
        // This pointer belongs to the table, so the table is released only after `emplace` has
        // copied the name.
        const auto* session = static_cast<const char*>(g_hash_table_lookup(attributes, "session"));
        std::optional<std::pair<std::string, std::string>> key;
        SecretValue* value = secret_item_get_secret(item);
        if (session != nullptr && value != nullptr) {
            gsize size = 0;
            const gchar* text = secret_value_get(value, &size);
            // g_base64_decode wants a terminated text: a copy, wiped once decoded.
            std::string copy(text, size);
            gsize der_size = 0;
            guchar* der = g_base64_decode(copy.c_str(), &der_size);
            OPENSSL_cleanse(copy.data(), copy.size());
            // Text that decodes to nothing yields no key.
            if (der != nullptr && der_size > 0) {
                key.emplace(session, std::string(reinterpret_cast<const char*>(der), der_size));
            }
            if (der != nullptr) OPENSSL_cleanse(der, der_size);
            g_free(der);
        }
        if (value != nullptr) secret_value_unref(value);
        g_hash_table_unref(attributes);
        return key;
    }

    std::string folder_;
    std::chrono::milliseconds timeout_;
    SecretService* service_ = nullptr;
    SecretCollection* collection_ = nullptr;
};

}  // namespace

std::unique_ptr<KeyStore> secret_key_store(const std::filesystem::path& data_folder,
                                           std::chrono::milliseconds timeout) {
    std::error_code ec;
    // Resolves links and dot segments, so /data/./till and /data/till give the same attribute and
    // find the same keys. The folder need not exist yet; if resolving fails, the path is used as
    // given.
    auto folder = std::filesystem::weakly_canonical(data_folder, ec);
    return std::make_unique<SecretKeyStore>((ec ? data_folder : folder).string(), timeout);
}

}  // namespace vtq::commands
