// Owners for GLib handles, so every ref, GError, variant, list and g_malloc'd text is released exactly once.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace korvanel {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over one reference the caller already owns.
    explicit GObjectPtr(T* object) : m_object(object) {}
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of its own.
    static GObjectPtr retain(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr& other) : m_object(other.m_object) {
        if (m_object != nullptr) g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() {
        if (m_object != nullptr) g_object_unref(m_object);
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// Releases a C handle with its library's own function: one owner type for every handle that is not
// shared (texts, errors, variants, tables, lists, the WebKit and libsecret boxed types).
template <auto release>
struct Releaser {
    template <class T>
    void operator()(T* handle) const {
        release(handle);
    }
};

template <class T, auto release>
using Owned = std::unique_ptr<T, Releaser<release>>;

using GCharPtr = Owned<char, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GHashTablePtr = Owned<GHashTable, g_hash_table_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;

// A list of owned objects, as searches in GLib-based libraries return it.
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
using GObjectListPtr = Owned<GList, free_object_list>;

// The out-parameter of a GLib call: pass `out()`, then read `message()` when the call failed.
class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() { g_clear_error(&m_error); }

    GError** out() {
        g_clear_error(&m_error);
        return &m_error;
    }
    explicit operator bool() const { return m_error != nullptr; }
    std::string message() const { return m_error != nullptr ? m_error->message : "unknown error"; }

private:
    GError* m_error = nullptr;
};

inline std::string error_text(const GError* error, std::string_view fallback) {
    return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

}  // namespace korvanel
