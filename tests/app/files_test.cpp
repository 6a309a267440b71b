// The plain text file commands: exact bytes both ways, the system's error
// texts, and refusing bytes that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "app/files.hpp"
#include "tests/support/test_env.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

TEST(FileText, WriteThenReadIsByteExact) {
    auto dir = test::make_temp_dir("files");
    // Empty text, a byte-order mark with CRLF, and multi-byte characters without a final newline:
    // three places where a text-minded reader or writer tends to add, drop or convert bytes.
    const std::string texts[] = {
        "",
        "\xEF\xBB\xBF" "starts with a byte-order mark\r\nCRLF kept\n",
        "no newline at the end \xE2\x80\x94 \xF0\x9F\x8C\xB2",
    };
    for (const auto& text : texts) {
        auto path = (dir / "note.txt").string();
        // Without this longer text first, a writer that failed to truncate would pass unnoticed;
        // writing "" must leave a file of zero bytes.
        ASSERT_TRUE(write_file_text(path, "a longer text that the next write must truncate").ok());
        ASSERT_TRUE(write_file_text(path, text).ok());
        // Read back by the test's own helper first, so that matching mistakes in the writer and
        // the reader cannot cancel out.
        EXPECT_EQ(test::read_file(path), text);
        auto back = read_file_text(path);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, text);
    }
}

TEST(FileText, FailuresGiveTheSystemText) {
    auto dir = test::make_temp_dir("files");
    struct Case {
        const char* what;
        std::string error;
        std::string expected;
    };
    // The length is given because the text contains NUL bytes: built from the literal alone, the
    // string would end after "h" with 3 bytes instead of 6. The byte 0xFF cannot occur in UTF-8,
    // so the read has to fail.
    test::write_file(dir / "utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
    const Case cases[] = {
        {"write into a missing folder", write_file_text((dir / "missing/x.txt").string(), "x").error().display(),
         "No such file or directory (os error 2)"},
        {"read a missing file", read_file_text((dir / "nope.txt").string()).error().display(),
         "No such file or directory (os error 2)"},
        {"read a folder", read_file_text(dir.string()).error().display(), "Is a directory (os error 21)"},
        {"write a folder", write_file_text(dir.string(), "x").error().display(), "Is a directory (os error 21)"},
        {"read UTF-16", read_file_text((dir / "utf16.txt").string()).error().display(),
         "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;
    // The refused write must not have created the parent folder on its way to failing.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The window's thread runs these: a named pipe or a device must be refused at
// once, never waited on (a pipe without a writer) or read without end
// (/dev/zero), and a regular file too large to read whole is refused too.
TEST(FileText, OnlyRegularFilesOfBoundedSize) {
    auto dir = test::make_temp_dir("files");
    const fs::path pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const fs::path socket_path = dir / "socket";
    int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating NUL that strcpy writes; a long temporary
    // folder stops the test here instead of overrunning the array.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // bind is what creates the socket file in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const fs::path huge = dir / "huge.txt";
    test::write_file(huge, "");
    // One byte over the limit: 64 << 20 is 67108864, so the file is 67108865 bytes long and a
    // check for "more than 64 MiB" must just catch it.
    fs::resize_file(huge, (size_t{64} << 20) + 1);  // sparse: no disk space used

    struct Case {
        const char* what;
        // Kept as a function so that the call runs inside the time limit below. Called while the
        // array is filled, a read that blocks on the pipe would hang the test.
        std::function<std::string()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"read a named pipe", [&] { return test::error_of(read_file_text(pipe.string())); },
         "not a regular file (a named pipe)"},
        {"read /dev/zero", [] { return test::error_of(read_file_text("/dev/zero")); },
         "not a regular file (a character device)"},
        {"read a socket", [&] { return test::error_of(read_file_text(socket_path.string())); },
         "not a regular file (a socket)"},
        {"read a file over 64 MiB", [&] { return test::error_of(read_file_text(huge.string())); },
         "file is too large to read whole (more than 64 MiB)"},
        {"write a named pipe", [&] { return test::error_of(write_file_text(pipe.string(), "x")); },
         "not a regular file (a named pipe)"},
        {"write /dev/null", [] { return test::error_of(write_file_text("/dev/null", "x")); },
         "not a regular file (a character device)"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The time limit turns a call that waits on the pipe or reads without end into a failure
        // naming its case. The second function names the pipe to release, since a blocked open
        // needs its other end.
        EXPECT_TRUE(test::returns_in_time([&] { error = c.call(); }, [&] { test::release_pipe(pipe); }))
            << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
    // A refused write must leave its target alone: the pipe is still a pipe, not a regular file
    // put in its place, and the large file keeps its size.
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(fs::file_size(huge), (size_t{64} << 20) + 1);
    ::close(sock);
}

}  // namespace
}  // namespace tw
