// read_clipboard_files: which copied addresses name local files, and what the page is given for each.
#include "shell/clipboard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/base64.hpp"

namespace korvanel::shell {
namespace {

namespace fs = std::filesystem;

TEST(ClipboardAddresses, OnlyFileAddressesOfThisMachineNameFiles) {
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"file:///tmp/a.png\r\nfile:///tmp/b%20c.txt\r\n", {"/tmp/a.png", "/tmp/b c.txt"}},
        // A file manager's own list names its action first.
        {"copy\nfile:///home/u/report.pdf", {"/home/u/report.pdf"}},
        {"# a comment\nfile://localhost/tmp/x\n", {"/tmp/x"}},
        // Links, another machine's files and plain paths are no copied files.
        {"https://example.org/picture.png\nfile://other-host/tmp/x\n/tmp/plain\n", {}},
        {"", {}},
    };
    for (const auto& [list, paths] : cases) EXPECT_EQ(webview::local_paths_of_uri_list(list), paths) << list;
}

class ClipboardFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("korvanel-clipboard-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder;
};

TEST_F(ClipboardFiles, CopiedFilesArriveWithTheirNameTypeAndBytesAndTheLimitHolds) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    webview::ClipboardContent content;
    content.paths = {write("shot.png", png).string(), write("notes.txt", "hello\n").string(),
                     write("big.bin", std::string(33, 'x')).string(), folder.string(), (folder / "gone.txt").string()};
    mkfifo((folder / "pipe").c_str(), 0600);
    content.paths.push_back((folder / "pipe").string());
    // A PNG beside the files is not the paste: the files are.
    content.png = {1, 2, 3};

    const Json reply = clipboard_files_reply(content, 32);
    const Json expected = Json::parse(R"({"files": [
        {"name": "shot.png", "content_type": "image/png", "size": 16, "bytes_base64": ")" +
                                      base64_encode(png) + R"("},
        {"name": "notes.txt", "content_type": "text/plain", "size": 6, "bytes_base64": "aGVsbG8K"},
        {"name": "big.bin", "content_type": "application/octet-stream", "size": 33, "too_large": true}]})");
    EXPECT_EQ(reply, expected);
}

TEST_F(ClipboardFiles, AnImageAloneBecomesOnePngAndNothingGivesNoFiles) {
    webview::ClipboardContent image;
    image.png = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(clipboard_files_reply(image, 32),
              Json::parse(R"({"files": [{"name": "image.png", "content_type": "image/png", "size": 4,
                                          "bytes_base64": "iVBORw=="}]})"));
    EXPECT_EQ(clipboard_files_reply(image, 3),
              Json::parse(R"({"files": [{"name": "image.png", "content_type": "image/png", "size": 4,
                                          "too_large": true}]})"));
    EXPECT_EQ(clipboard_files_reply({}, 32), Json::parse(R"({"files": []})"));
}

}  // namespace
}  // namespace korvanel::shell
