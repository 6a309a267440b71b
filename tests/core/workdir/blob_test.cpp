/*
 * Turns file content into data URLs and checks the result for each place it can be read from: no
 * source means the work tree, "INDEX" the staged version, and other text is resolved as a
 * revision. Tables test the media type and base64 helpers alone, then whole lookups run against
 * temporary repositories through `answer`, which folds the URL, the absent file and the error into
 * one string. A missing file gives null, and so does a path that leads out of the work tree, while
 * a source that cannot be resolved is an error.
 */
#include "core/workdir/blob.hpp"

#include <gtest/gtest.h>

#include "core/session/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Throws on failure because gtest's ASSERT macros need a void function; the exception fails the
// calling test.
Session open(const TestRepo& r) {
    auto s = Session::open(r.str());
    if (!s) throw std::runtime_error(s.error().display());
    return std::move(*s);
}

// The answer as text: the data URL, "null", or "error: <text>".
std::string answer(const Session& s, std::optional<std::string> source, const std::string& file) {
    auto r = file_blob_data_url(s.raw(), source, file);
    if (!r) return "error: " + r.error().display();
    // Two layers are unwrapped: the outer result has already been checked for an error, the inner
    // optional is empty when there is no file to show.
    return *r ? **r : "null";
}

}  // namespace

TEST(FileBlob, MediaTypes) {
    // Only the part after the last dot of the last path component counts, in either case. A
    // leading dot starts a name, not an extension, so ".png" has none while ".hidden.png" has one.
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"a.png", "image/png"},         {"photo.PNG", "image/png"},       {"d/x.jpg", "image/jpeg"},
        {"x.JPEG", "image/jpeg"},       {"x.gif", "image/gif"},           {"x.svg", "image/svg+xml"},
        {"x.bmp", "image/bmp"},         {"x.ico", "image/x-icon"},        {"x.webp", "image/webp"},
        {"x.avif", "image/avif"},       {".hidden.png", "image/png"},
        {".png", "application/octet-stream"},          {"archive.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},        {"x.", "application/octet-stream"},
        {"img.png/inner", "application/octet-stream"}, {"..", "application/octet-stream"},
        {"x.tiff", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
}

TEST(FileBlob, Base64) {
    struct Case {
        // A std::string with an explicit length, since one case holds a zero byte that would end a
        // C string early.
        std::string bytes;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
        {"Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.encoded);
        EXPECT_EQ(base64_decode(c.encoded), c.bytes) << c.encoded;
    }
    // Only the one standard spelling of some bytes decodes.
    for (const char* text : {"YQ", "YQ=", "Y===", "YR==", "YWJ=", "YW Jj", "YWJj\n", "YQ==YQ==", "=YWJ", "YW-j"}) {
        // Padding must be complete and the unused bits zero: "a" leaves Q (16, binary 010000) as
        // its second digit, so "YR==" with R (17) has a stray bit set and is refused.
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
    }
    // An empty file still has a URL with an empty payload, which keeps it distinct from null.
    EXPECT_EQ(data_url("e.png", ""), "data:image/png;base64,");
}

TEST(FileBlob, Sources) {
    TestRepo r;
    r.write("d/dir-only/x", "x");
    std::string first = r.commit("one", {{"img/photo.PNG", "abc"}, {"gone.txt", "g"}});
    r.commit("two", {{"img/photo.PNG", "head"}});
    r.write("img/photo.PNG", "index");
    // The order builds four versions of the photo: "abc", then "head", "index" and "work". What
    // follows this add is unstaged, so new.png is in neither index nor HEAD, and gone.txt is
    // missing from the work tree only.
    r.git({"add", "-A"});
    r.write("img/photo.PNG", "work");
    r.write("new.png", "n");
    r.remove("gone.txt");
    Session s = open(r);

    struct Case {
        // The index is chosen by the exact word "INDEX"; "index" fails like an unknown branch. A
        // directory is null in the work tree but an error in a commit.
        std::optional<std::string> source;
        std::string file;
        std::string expected;
    } cases[] = {
        {std::nullopt, "img/photo.PNG", "data:image/png;base64," + base64_encode("work")},
        {"INDEX", "img/photo.PNG", "data:image/png;base64," + base64_encode("index")},
        {"HEAD", "img/photo.PNG", "data:image/png;base64," + base64_encode("head")},
        {first, "img/photo.PNG", "data:image/png;base64,YWJj"},
        {first.substr(0, 7), "img/photo.PNG", "data:image/png;base64,YWJj"},
        {"HEAD~1", "gone.txt", "data:application/octet-stream;base64,Zw=="},
        {std::nullopt, "gone.txt", "null"},
        {"INDEX", "new.png", "null"},
        {"HEAD", "new.png", "null"},
        {std::nullopt, "img", "null"},
        {"HEAD", "d/dir-only", "error"},
        {"index", "img/photo.PNG", "error"},
        {"no-such-branch", "img/photo.PNG", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.value_or("(work tree)") + " " + c.file);
        std::string got = answer(s, c.source, c.file);
        if (c.expected == "error") {
            // Only the prefix is fixed here, so the wording of the error is free to change.
            EXPECT_EQ(got.rfind("error: ", 0), 0u) << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(FileBlob, PathsOutsideTheWorkTreeGiveNull) {
    TestRepo r;
    r.commit("init", {{"a.png", "a"}});
    fs::path outside = make_temp_dir("outside");
    write_file(outside / "secret.png", "secret");
    fs::create_symlink(outside / "secret.png", r.path() / "leak.png");
    fs::create_symlink(outside, r.path() / "outdir");
    fs::create_symlink(".git/config", r.path() / "config.png");
    fs::create_symlink("a.png", r.path() / "inside.png");
    // Opening a pipe that has no writer blocks, so a reader that did not check the file type first
    // would hang here.
    sh(r.path(), {"mkfifo", "pipe.png"});
    Session s = open(r);

    for (const std::string& file : std::vector<std::string>{"../outside/secret.png", outside.string() + "/secret.png", "leak.png",
                                   "outdir/secret.png", ".git/config", "config.png", "pipe.png", "a.png/../a.png"}) {
        EXPECT_EQ(answer(s, std::nullopt, file), "null") << file;
    }
    // A commit lookup treats a path that climbs out the same way: null, not an error.
    EXPECT_EQ(answer(s, "HEAD", "../a.png"), "null");
    // A link is followed as long as its target stays in the work tree and outside .git.
    EXPECT_EQ(answer(s, std::nullopt, "inside.png"), "data:image/png;base64,YQ==");
}

TEST(FileBlob, EmptyRepository) {
    TestRepo r;
    r.write("a.png", "a");
    Session s = open(r);
    EXPECT_EQ(answer(s, std::nullopt, "a.png"), "data:image/png;base64,YQ==");
    EXPECT_EQ(answer(s, "INDEX", "a.png"), "null");
    // Without a commit HEAD resolves to nothing, which is an error; the empty index above is a
    // valid source that lacks the file.
    EXPECT_EQ(answer(s, "HEAD", "a.png").rfind("error: ", 0), 0u);
}
