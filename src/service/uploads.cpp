// upload_image and upload_file: the attachment's bytes as a multipart form, authorised by the
// page's token, answered as a TextReply whatever the status.
#include "platform/http/client.hpp"
#include "service/multipart.hpp"
#include "service/network_commands.hpp"
#include "service/url_rules.hpp"
#include "service/white_space.hpp"

namespace korvanel::service {

namespace {

// Builds the client and posts the form; the token goes only to the service's origin.
Result<Json> post_form(const url::Url& target, const std::string& token, MultipartForm& form,
                       const http::Settings& settings) {
    auto client = http::Client::create(settings);
    if (!client) return fail(std::move(client.error()));
    const http::Request request{
        "POST",
        target.href(),
        {{"authorization", "Bearer " + token}, {"content-type", form.content_type()}},
        form.pieces(),
    };
    auto response = client->fetch(request);
    if (!response) return fail(std::move(response.error()));
    return text_reply(response->head.status, response->body);
}

}  // namespace

Result<Json> upload_image(const std::string& url, const std::string& token, const std::string& name,
                          const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& id,
                          const http::Settings& settings) {
    auto target = validate_api_url(url, kUploadImagePrefixes);
    if (!target) return fail(std::move(target.error()));
    MultipartForm form;
    form.add({"image", name, std::nullopt, bytes});
    // An identifier that is only white space is no identifier; one that is sent goes untrimmed.
    if (id && !trim_white_space(*id).empty()) form.add({"id", std::nullopt, std::nullopt, http::bytes_of(*id)});
    return post_form(*target, token, form, settings);
}

Result<Json> upload_file(const std::string& url, const std::string& token, const std::string& name,
                         const std::string& content_type, const std::vector<std::uint8_t>& bytes,
                         const http::Settings& settings) {
    auto target = validate_api_url(url, kUploadFilePrefixes);
    if (!target) return fail(std::move(target.error()));
    auto media_type = parse_media_type(content_type);
    if (!media_type) return fail(std::move(media_type.error()));
    MultipartForm form;
    form.add({"file", name, std::move(*media_type), bytes});
    return post_form(*target, token, form, settings);
}

Result<Json> upload_image(const std::string& url, const std::string& token, const std::string& name,
                          const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& id) {
    return upload_image(url, token, name, bytes, id, http::Settings{kUploadImageLimits});
}

Result<Json> upload_file(const std::string& url, const std::string& token, const std::string& name,
                         const std::string& content_type, const std::vector<std::uint8_t>& bytes) {
    return upload_file(url, token, name, content_type, bytes, http::Settings{kUploadFileLimits});
}

}  // namespace korvanel::service
