// Owners for the libsecret handles of the Secret Service key source; the GLib ones are shared.
#pragma once

#include <libsecret/secret.h>

#include <memory>

#include "platform/base/glib.hpp"

namespace korvanel::protect {

using SecretValuePtr = Owned<SecretValue, secret_value_unref>;

}  // namespace korvanel::protect
