// The argument reader against a model of what each kind accepts: a value of the right kind reads as
// itself, anything else is refused with the argument-error text; a bytes payload has no arguments.
#include "shell/arguments.hpp"
#include "driver.hpp"

namespace {

using korvanel::Json;
using korvanel::fuzz::check;

// The unsigned case comes first because nlohmann's is_number_integer() is true for unsigned values
// too, and a value above the int64 range read as int64 would turn negative. So 255 passes and 256
// fails in the first branch, -1 fails in the second, and 1.0 is a float and reaches the final
// false.
bool is_byte(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 255;
    if (value.is_number_integer()) return value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255;
    return false;
}

// Does nothing for a successful read, so it can follow each read without a condition. Only the
// fixed beginning of the error is compared; the reason after it is free. The command name in the
// prefix must stay the one given to the Arguments objects in fuzz_one.
template <typename T>
void check_refusal(const korvanel::Result<T>& result, const std::string& key, const char* what) {
    if (result) return;
    const std::string prefix = "invalid args `" + key + "` for command `fuzz`: ";
    check(result.error().starts_with(prefix), what);
}

}  // namespace

void fuzz_one(std::span<const std::uint8_t> bytes) {
    const Json args = Json::parse(korvanel::fuzz::text_of(bytes), nullptr, false);
    if (args.is_discarded()) return;
    // This key makes the missing-key case run even when the input is a number, an array or an
    // empty object. Should the input really hold a key of this name, `present` is still worked out
    // from args, so the checks stay right.
    std::vector<std::string> keys = {"absent"};
    if (args.is_object()) {
        for (const auto& [key, value] : args.items()) keys.push_back(key);
    }
    const korvanel::shell::Arguments arguments(args, "fuzz", false);
    const korvanel::shell::Arguments payload(args, "fuzz", true);
    for (const auto& key : keys) {
        const auto it = args.is_object() ? args.find(key) : args.end();
        const bool present = it != args.end();
        // The optional readers treat an absent key and a JSON null alike. text() does not: a null
        // must be refused there.
        const bool missing = !present || it->is_null();

        const auto text = arguments.text(key);
        check(text.has_value() == (present && it->is_string()), "text accepts exactly a string");
        if (text) check(*text == it->get<std::string>(), "text read differs");
        check_refusal(text, key, "text refusal has the wrong form");

        const auto optional_text = arguments.optional_text(key);
        check(optional_text.has_value() == (missing || it->is_string()), "optional_text accepts a string or nothing");
        if (optional_text) check(optional_text->has_value() == !missing, "optional_text read a missing value");
        check_refusal(optional_text, key, "optional_text refusal has the wrong form");

        const auto count = arguments.optional_count(key);
        check(count.has_value() == (missing || it->is_number_unsigned()), "optional_count accepts a u64 or nothing");
        // The outer dereference opens the result, the inner one the optional. Without the test of
        // `missing`, an absent key would dereference an empty optional and the end iterator.
        if (count && !missing) check(**count == it->get<std::uint64_t>(), "optional_count read differs");
        check_refusal(count, key, "optional_count refusal has the wrong form");

        const auto read = arguments.bytes(key);
        // all_of is true for an empty array, so [] has to read as zero bytes, while [1,256] or
        // [1,"2"] has to be refused as a whole.
        const bool byte_array = present && it->is_array() && std::ranges::all_of(*it, is_byte);
        check(read.has_value() == byte_array, "bytes accepts exactly an array of u8");
        if (read) {
            check(read->size() == it->size(), "bytes read a different length");
            for (std::size_t i = 0; i < read->size(); ++i) {
                check((*read)[i] == (*it)[i].get<std::int64_t>(), "bytes read a different byte");
            }
        }
        check_refusal(read, key, "bytes refusal has the wrong form");

        const auto headers = arguments.headers(key);
        // One-sided, unlike the checks above: an accepted value must be an array of the same
        // length, but a refusal is not compared with a model of valid headers.
        if (headers) check(it->is_array() && headers->size() == it->size(), "headers read a different count");
        check_refusal(headers, key, "headers refusal has the wrong form");

        const auto value = arguments.optional_value(key);
        // A key that holds JSON null counts as present here, so the lookup must give something
        // other than nullptr for it.
        check(value.has_value() && (*value == nullptr) == !present, "optional_value differs from the lookup");

        check(!payload.text(key) && !payload.optional_text(key) && !payload.optional_count(key) &&
                  !payload.bytes(key) && !payload.headers(key) && !payload.optional_value(key),
              "a bytes payload gave an argument");
    }
}
