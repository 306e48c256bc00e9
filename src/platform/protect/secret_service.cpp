// The data key kept in the user's Secret Service through libsecret, without ever prompting.
#include <gio/gunixconnection.h>
#include <gio/gunixsocketaddress.h>
#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <string_view>

#include "platform/protect/glib_handles.hpp"
#include "platform/protect/key_source.hpp"
#include "platform/protect/protect.hpp"

namespace korvanel::protect {

namespace {

// This one name serves the ownership check, the activatable names, the ping and the opening of the
// proxy, so they always speak of the same service.
constexpr const char* service_bus_name = "org.freedesktop.secrets";
// This value and the purpose below are what a stored key is searched by. Changing either would
// leave keys already in users' keyrings unfound, and files sealed under them would not open with a
// newly made key.
constexpr const char* application_value = "korvanel-desktop";
constexpr const char* purpose_value = "app-data-key";
constexpr const char* item_label = "KORVANEL desktop data key";

// The schema's name is stored with the item and matched in searches, so it must stay as stable as
// the attribute values. The entry with a null name ends the list.
const SecretSchema key_schema = {
    "org.korvanel.Desktop.DataKey",
    SECRET_SCHEMA_NONE,
    {
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// A Secret Service that hangs must not hold a save for D-Bus's default 25 s: after this the key file serves.
constexpr int bus_timeout_ms = 3000;

constexpr std::string_view prompt_refused = "the keyring asked to prompt the user, which this program never does";

// A Secret Service proxy whose prompts fail at once: a locked keyring is then an error, never a dialog.
GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
    // GLib reads a C string here. The view's data() will do because it covers a whole literal,
    // which ends in a zero byte.
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, prompt_refused.data());
    return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                         GAsyncReadyCallback callback, gpointer user_data) {
    // The error travels in a GTask, which the finish function below unpacks, so the two must be
    // replaced together. The "%s" keeps the message from being read as a format.
    g_task_report_new_error(self, callback, user_data, nullptr, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s",
                            prompt_refused.data());
}

// The task carries only an error, so this returns null and fills `error`, the same outcome as the
// synchronous refusal.
GVariant* refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

// GObject runs this once, when the class is first set up. By then the parent's functions have been
// copied in, so only the three prompt entries change.
void no_prompt_class_init(gpointer klass, gpointer) {
    auto* service_class = SECRET_SERVICE_CLASS(klass);
    service_class->prompt_sync = refuse_prompt_sync;
    service_class->prompt_async = refuse_prompt_async;
    service_class->prompt_finish = refuse_prompt_finish;
}

GType no_prompt_service_type() {
    // Registered once per process by the type system; never changed afterwards.
    static const GType type =
        g_type_register_static_simple(SECRET_TYPE_SERVICE, "KorvanelNoPromptSecretService", sizeof(SecretServiceClass),
                                      no_prompt_class_init, sizeof(SecretService), nullptr, GTypeFlags{});
    return type;
}

// Search and creation both take their attributes from here, so a key that was stored is matched by
// the next search. The null ends the variadic list.
GHashTablePtr key_attributes() {
    return GHashTablePtr(
        secret_attributes_build(&key_schema, "application", application_value, "purpose", purpose_value, nullptr));
}

// Returns 0 to 15, or -1 for anything that is not a hexadecimal digit; 'b' gives 1 + 10 = 11.
// Upper case is accepted too, although encode() writes lower case.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Holds the key as text, 64 characters without a closing zero, so its length must always be passed
// along. OPENSSL_cleanse is used because a plain memset just before the end of life may be
// optimised away.
struct HexBuffer {
    std::array<char, SecretKey::size * 2> text{};
    ~HexBuffer() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Is the name of the Secret Service owned on the session bus, or can the bus start it?
Result<bool> service_on_session_bus() {
    GErrorSlot error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    // A missing bus is a plain "no", not an error: the caller then moves on to the key file
    // without recording a reason.
    if (!bus) return false;  // no session bus at all

    GVariantPtr owned(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", service_bus_name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, error.out()));
    if (!owned) return fail("the session bus did not answer: " + error.message());
    // This must be a gboolean, which is an int: g_variant_get writes a whole int through the
    // pointer, more than a C++ bool holds.
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    if (has_owner) {
        // A service that owns the name but does not answer would hold every later call until its timeout.
        GVariantPtr pong(g_dbus_connection_call_sync(
            bus.get(), service_bus_name, "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, bus_timeout_ms, nullptr, error.out()));
        if (!pong) return fail("the Secret Service did not answer: " + error.message());
        return true;
    }

    // Nobody owns the name, but the service may still be startable. If so the answer is yes, and
    // the first real call to it makes the bus start it.
    GVariantPtr names(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, error.out()));
    if (!names) return fail("the session bus did not answer: " + error.message());
    // The reply is a tuple holding one array of strings, so child 0 is the array itself.
    GVariantPtr list(g_variant_get_child_value(names.get(), 0));
    const gsize count = g_variant_n_children(list.get());
    for (gsize i = 0; i < count; ++i) {
        GVariantPtr name(g_variant_get_child_value(list.get(), i));
        if (std::strcmp(g_variant_get_string(name.get(), nullptr), service_bus_name) == 0) return true;
    }
    return false;
}

// Callers ask available() before find() or store(), as neither checks the bus first. The proxy is
// opened on first need and then shared by both.
class SecretServiceSource final : public KeySource {
public:
    Result<bool> available() override {
        // Both yes and no are remembered for the life of the source. An error is not, so a later
        // call asks the bus again.
        if (!m_available) {
            auto on_bus = service_on_session_bus();
            if (!on_bus) return fail(on_bus.error());
            m_available = *on_bus;
        }
        return *m_available;
    }

    Result<std::optional<SecretKey>> find() override {
        auto service = open_service();
        if (!service) return fail(service.error());

        GErrorSlot error;
        const GHashTablePtr attributes = key_attributes();
        // Without the unlock flag, locked items are listed but stay locked. Secrets are not
        // requested either, so the chosen one is loaded separately below.
        GObjectListPtr items(secret_service_search_sync(*service, &key_schema, attributes.get(), SECRET_SEARCH_ALL,
                                                        nullptr, error.out()));
        if (error) return fail("the Secret Service could not search: " + error.message());
        if (!items) return std::optional<SecretKey>{};

        // Two first writers may each have stored a key; every process picks the oldest, the same one.
        SecretItem* chosen = nullptr;
        // The list is not empty here, so `chosen` is set once the loop ends.
        for (GList* node = items.get(); node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (chosen == nullptr || older(item, chosen)) chosen = item;
        }
        // A locked oldest key is an error even if a younger one is readable; taking the younger
        // would make processes seal under different keys.
        if (secret_item_get_locked(chosen)) return fail("the keyring that holds the data key is locked");
        if (!secret_item_load_secret_sync(chosen, nullptr, error.out())) {
            return fail("the Secret Service did not hand out the data key: " + error.message());
        }
        const SecretValuePtr value(secret_item_get_secret(chosen));
        if (!value) return fail("the Secret Service did not hand out the data key");
        return decode(*value);
    }

    Result<SecretKey> store(SecretKey fresh) override {
        auto service = open_service();
        if (!service) return fail(service.error());

        GErrorSlot error;
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            *service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
        if (error) return fail("the Secret Service could not name its default keyring: " + error.message());
        // No error and no collection means that the default alias points to nothing. No keyring is
        // created, since that would need a prompt.
        if (!collection) return fail("the Secret Service has no default keyring");
        if (secret_collection_get_locked(collection.get())) return fail("the default keyring is locked");

        SecretValuePtr value = encode(fresh);
        const GHashTablePtr attributes = key_attributes();
        // Creation does not replace an item with the same attributes, so a key stored meanwhile by
        // another process survives beside this one.
        GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &key_schema, attributes.get(), item_label,
                                                            value.get(), SECRET_ITEM_CREATE_NONE, nullptr,
                                                            error.out()));
        if (!item) return fail("the Secret Service could not store the data key: " + error.message());

        // The key is read back instead of returning `fresh`: if another process stored one
        // earlier, the search picks that one and both end up sealing with the same key.
        auto stored = find();
        if (!stored) return fail(stored.error());
        if (!*stored) return fail("the Secret Service lost the data key it just stored");
        return std::move(**stored);
    }

private:
    Result<SecretService*> open_service() {
        if (!m_service) {
            GErrorSlot error;
            // Opening a new instance of the given type matters: libsecret's shared default proxy
            // would be of the ordinary class, which does show prompts. A failure leaves m_service
            // empty, so the next call tries again.
            m_service = GObjectPtr<SecretService>::adopt(secret_service_open_sync(
                no_prompt_service_type(), service_bus_name, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
            if (!m_service) return fail("the Secret Service could not be opened: " + error.message());
            g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(m_service.get()), bus_timeout_ms);
        }
        return m_service.get();
    }

    static bool older(SecretItem* a, SecretItem* b) {
        const guint64 created_a = secret_item_get_created(a);
        const guint64 created_b = secret_item_get_created(b);
        // Creation times are whole seconds, so two writers can tie. The object path then decides;
        // it need not follow age, only give every process the same answer.
        if (created_a != created_b) return created_a < created_b;
        return std::strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(a)),
                           g_dbus_proxy_get_object_path(G_DBUS_PROXY(b))) < 0;
    }

    // The key travels as 64 hexadecimal digits: some services keep secrets as text only.
    static SecretValuePtr encode(const SecretKey& key) {
        static constexpr std::string_view digits = "0123456789abcdef";
        HexBuffer hex;
        for (std::size_t i = 0; i < SecretKey::size; ++i) {
            // The high half comes first: byte 0x3F at index 1 puts '3' in text[2] and 'f' in
            // text[3].
            hex.text[2 * i] = digits[key.bytes()[i] >> 4];
            hex.text[2 * i + 1] = digits[key.bytes()[i] & 0x0F];
        }
        return SecretValuePtr(secret_value_new(hex.text.data(), static_cast<gssize>(hex.text.size()), "text/plain"));
    }

    // Damaged text is an error, not an empty optional. Empty would mean that no key exists, and
    // sealing would then store another one in the service; an error sends it to the key file.
    static Result<std::optional<SecretKey>> decode(SecretValue& value) {
        gsize length = 0;
        const gchar* text = secret_value_get(&value, &length);
        if (text == nullptr || length != SecretKey::size * 2) return fail("the stored data key is damaged");
        WipedKeyBytes key;
        for (std::size_t i = 0; i < SecretKey::size; ++i) {
            const int high = hex_digit(text[2 * i]);
            const int low = hex_digit(text[2 * i + 1]);
            if (high < 0 || low < 0) return fail("the stored data key is damaged");
            // Reverses encode(): '3' and 'f' give 3 << 4 | 15 = 63, which is 0x3F.
            key.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        return std::optional<SecretKey>(SecretKey::from_bytes(key.bytes));
    }

    // Empty until the bus has given a definite answer.
    std::optional<bool> m_available;
    GObjectPtr<SecretService> m_service;
};

}  // namespace

// Building the source does not touch the bus; the first question asked of it does.
std::unique_ptr<KeySource> make_secret_service_source() { return std::make_unique<SecretServiceSource>(); }

// Called before other threads use these types, this makes their set-up happen on the calling
// thread alone. It opens no connection.
void register_protector_types() {
    // Each class is set up here too (not only registered): the deadlock was in a class's set-up.
    for (GType type : {G_TYPE_TASK,
                       G_TYPE_CANCELLABLE,
                       G_TYPE_DBUS_CONNECTION,
                       G_TYPE_DBUS_PROXY,
                       G_TYPE_DBUS_MESSAGE,
                       G_TYPE_DBUS_AUTH_OBSERVER,
                       G_TYPE_SOCKET_CLIENT,
                       G_TYPE_SOCKET_CONNECTION,
                       G_TYPE_SOCKET,
                       G_TYPE_UNIX_SOCKET_ADDRESS,
                       G_TYPE_UNIX_CONNECTION,
                       G_TYPE_CREDENTIALS,
                       G_TYPE_SIMPLE_ASYNC_RESULT,
                       G_TYPE_MEMORY_INPUT_STREAM,
                       G_TYPE_MEMORY_OUTPUT_STREAM,
                       G_TYPE_DATA_INPUT_STREAM,
                       SECRET_TYPE_SERVICE,
                       SECRET_TYPE_COLLECTION,
                       SECRET_TYPE_ITEM,
                       SECRET_TYPE_PROMPT,
                       no_prompt_service_type()}) {
        // Taking the reference runs the class set-up, parents included. These are static types, so
        // the class remains after the reference is given back.
        g_type_class_unref(g_type_class_ref(type));
    }
}

}  // namespace korvanel::protect
