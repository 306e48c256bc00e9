// The key file: private, whole or absent, and never replaced once it exists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/protect/key_source.hpp"

namespace korvanel::protect {
namespace {

// Gives each test an empty temporary folder and removes it afterwards, so that a key file never
// carries over from one test to the next. The tests reach the file through separately made sources
// on the same path, which shows that what counts is the content on disk. They cover an absent
// file, a first store, a second store and files of the wrong size.
class KeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-keyfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path path() const { return m_folder / "data-protection.key"; }

    std::filesystem::path m_folder;
};

TEST_F(KeyFile, AbsentUntilStoredThenPrivateAndReadBack) {
    auto source = make_key_file_source(path());
    auto before = source->find();
    ASSERT_TRUE(before);
    EXPECT_FALSE(*before);

    auto fresh = SecretKey::generate();
    ASSERT_TRUE(fresh);
    // Storing consumes the generated key, so a copy is taken beforehand for the comparisons.
    const SecretKey copy = SecretKey::from_bytes(fresh->bytes());
    auto stored = source->store(std::move(*fresh));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(stored->same_as(copy));

    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    // Only the key file is left: the temporary file it was published from is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);

    auto again = make_key_file_source(path())->find();
    ASSERT_TRUE(again && *again);
    EXPECT_TRUE((*again)->same_as(copy));
}

TEST_F(KeyFile, ASecondFirstWriterGetsTheKeyAlreadyStored) {
    auto first = SecretKey::generate();
    auto second = SecretKey::generate();
    ASSERT_TRUE(first && second);
    const SecretKey kept = SecretKey::from_bytes(first->bytes());
    ASSERT_TRUE(make_key_file_source(path())->store(std::move(*first)));
    // The caller must go on with the returned key, not the one it passed in.
    auto stored = make_key_file_source(path())->store(std::move(*second));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->same_as(kept));
}

TEST_F(KeyFile, AFileOfAnotherSizeIsDamagedNotAbsent) {
    for (std::size_t size : {0u, 31u, 33u}) {
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the look-up.
        std::ofstream(path(), std::ios::binary | std::ios::trunc) << std::string(size, 'k');
        auto found = make_key_file_source(path())->find();
        EXPECT_FALSE(found) << size;
    }
}

}  // namespace
}  // namespace korvanel::protect
