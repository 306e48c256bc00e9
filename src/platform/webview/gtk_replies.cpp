// Replies: one answer per page call, carried to the page's pending promise on the UI thread, as JSON text
// or, for a large text answer, as script values of its own.
#include <memory>
#include <string>

#include "platform/webview/gtk_app.hpp"

namespace korvanel::webview {

namespace {

std::string reply_text(const Result<Json>& result) {
    // Written by hand around the value, so a large result (a fetched file) is serialised once and
    // never copied into a wrapper object. Replacement keeps a stray invalid byte from throwing.
    const auto text = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    if (result) return "{\"ok\":true,\"value\":" + text(*result) + "}";
    return "{\"ok\":false,\"error\":" + text(Json(result.error())) + "}";
}

// Large text answers (a store document, its parts) cross as script values of their own: escaping them
// into JSON text here and parsing that text again in the page cost more than the copy (measured with a
// 16-million-character document: 107 ms to write the text, 56 ms to parse it, of a 400 ms read). A value
// of numbers (a blob's bytes) keeps the text form, which is smaller than a list of script numbers.
constexpr std::size_t kValueReplyMinimum = 64 * 1024;

// Counts the text of a value made only of texts, lists, objects, small numbers, flags and nulls;
// false when it holds anything else, a list of numbers, text that is not UTF-8, or so many parts that
// making each a script value costs more than parsing their text (thousands of notes).
constexpr std::size_t kValueReplyParts = 256;

bool text_only(const Json& value, std::size_t& text_size, std::size_t& parts) {
    if (++parts > kValueReplyParts) return false;
    switch (value.type()) {
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            text_size += text.size();
            return g_utf8_validate_len(text.data(), text.size(), nullptr);
        }
        case Json::value_t::array:
            for (const auto& element : value) {
                if (!element.is_string() && !element.is_array()) return false;
                if (!text_only(element, text_size, parts)) return false;
            }
            return true;
        case Json::value_t::object:
            for (const auto& [key, element] : value.items()) {
                // Setting "__proto__" on a script object would change its prototype; JSON text makes it a key.
                if (key == "__proto__" || !g_utf8_validate_len(key.data(), key.size(), nullptr)) return false;
                if (element.is_number_float()) return false;
                if (!element.is_number_integer() && !text_only(element, text_size, parts)) return false;
            }
            return true;
        case Json::value_t::null:
        case Json::value_t::boolean: return true;
        default: return false;
    }
}

GObjectPtr<JSCValue> script_value(JSCContext* js, const Json& value) {
    using Value = GObjectPtr<JSCValue>;
    switch (value.type()) {
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            const GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
            return Value::adopt(jsc_value_new_string_from_bytes(js, bytes.get()));
        }
        case Json::value_t::array: {
            auto list = Value::adopt(jsc_value_new_array(js, G_TYPE_NONE));
            guint index = 0;
            for (const auto& element : value) {
                jsc_value_object_set_property_at_index(list.get(), index++, script_value(js, element).get());
            }
            return list;
        }
        case Json::value_t::object: {
            auto object = Value::adopt(jsc_value_new_object(js, nullptr, nullptr));
            for (const auto& [key, element] : value.items()) {
                jsc_value_object_set_property(object.get(), key.c_str(), script_value(js, element).get());
            }
            return object;
        }
        case Json::value_t::boolean: return Value::adopt(jsc_value_new_boolean(js, value.get<bool>()));
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return Value::adopt(jsc_value_new_number(js, value.get<double>()));
        default: return Value::adopt(jsc_value_new_null(js));
    }
}

class PageReply final : public Reply::Sink {
public:
    PageReply(AppHandle app, WebKitScriptMessageReply* reply, JSCContext* js)
        : m_app(std::move(app)),
          m_reply(webkit_script_message_reply_ref(reply)),
          m_js(GObjectPtr<JSCContext>::retain(js)) {}

    void deliver(Result<Json> result) override {
        auto reply = std::shared_ptr<WebKitScriptMessageReply>(std::move(m_reply));
        std::size_t text_size = 0, parts = 0;
        if (result && text_only(*result, text_size, parts) && text_size >= kValueReplyMinimum) {
            auto value = std::make_shared<Json>(std::move(*result));
            m_app.post([reply, js = std::move(m_js), value](App&) {
                const auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_object(js.get(), nullptr, nullptr));
                const auto ok = GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(js.get(), TRUE));
                const auto made = script_value(js.get(), *value);
                jsc_value_object_set_property(answer.get(), "ok", ok.get());
                jsc_value_object_set_property(answer.get(), "value", made.get());
                webkit_script_message_reply_return_value(reply.get(), answer.get());
            });
            return;
        }
        auto text = reply_text(result);
        m_app.post([reply, js = std::move(m_js), text = std::move(text)](App&) {
            const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(js.get(), text.c_str()));
            webkit_script_message_reply_return_value(reply.get(), value.get());
        });
    }

private:
    AppHandle m_app;
    MessageReplyPtr m_reply;
    GObjectPtr<JSCContext> m_js;
};

}  // namespace

std::shared_ptr<Reply::Sink> page_reply(AppHandle app, WebKitScriptMessageReply* reply, JSCContext* js) {
    return std::make_shared<PageReply>(std::move(app), reply, js);
}

}  // namespace korvanel::webview
