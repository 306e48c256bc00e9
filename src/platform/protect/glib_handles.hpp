// Owners for the libsecret handles of the Secret Service key source; the GLib ones are shared.
#pragma once

#include <libsecret/secret.h>

#include <memory>

#include "platform/base/glib.hpp"

namespace korvanel::protect {

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

}  // namespace korvanel::protect
