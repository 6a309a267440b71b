/*
 * Gives a test binary a temporary root, builds fixture repositories below it by running git as a
 * child process, and offers helpers that inspect or damage them. init_test_root has to run first,
 * because make_temp_dir places its folders under g_root. TestRepo sends its git calls through sh,
 * which fails the test and throws on a non-zero exit, or through sh_status, which hands the code
 * back. The remaining helpers put bounds on calls that may hang, use too much memory or leave
 * processes behind.
 */
#include "tests/support/test_env.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/base/process.hpp"
#include "core/base/text.hpp"

namespace tw::test {

namespace {
fs::path g_root;
// Numbers the folders of make_temp_dir, so equal hints still give different names, such as repo-1
// and repo-2. It is a plain int, so folders are to be made from one thread at a time.
int g_counter = 0;
}  // namespace

const fs::path& test_root() { return g_root; }

void init_test_root() {
    std::string tmpl = (fs::temp_directory_path() / "tw-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolve symlinks (e.g. /tmp on some systems) so paths compare as git reports them.
    g_root = fs::canonical(tmpl);
}

void remove_test_root() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing during cleanup, and an unset
    // root removes nothing.
    if (!g_root.empty()) fs::remove_all(g_root, ec);
}

fs::path make_temp_dir(const std::string& hint) {
    fs::path p = g_root / (hint + "-" + std::to_string(++g_counter));
    fs::create_directories(p);
    return p;
}

// A failure reported by run_process throws, while a non-zero exit is an ordinary result for the
// caller to judge. argv needs at least the program name, and out and err may be null.
int sh_status(const fs::path& cwd, const std::vector<std::string>& argv, std::string* out, std::string* err,
              const std::string& input) {
    ProcessSpec spec;
    spec.program = argv.at(0);
    spec.args.assign(argv.begin() + 1, argv.end());
    spec.cwd = cwd.string();
    RunOptions opts;
    if (!input.empty()) opts.input = input;
    ProcessRun run = run_process(spec, opts);
    if (run.failure != ProcessRun::Failure::None)
        throw std::runtime_error("cannot run " + argv.at(0) + ": " + os_error_text(run.error));
    if (out) *out = run.out;
    if (err) *err = run.err;
    return static_cast<int>(run.exit_code);
}

std::string sh(const fs::path& cwd, const std::vector<std::string>& argv, const std::string& input) {
    std::string out, err;
    int code = sh_status(cwd, argv, &out, &err, input);
    if (code != 0) {
        std::string cmd;
        for (const auto& a : argv) cmd += a + " ";
        // The failure is recorded before the throw, so the test counts as failed even if something
        // catches the exception.
        ADD_FAILURE() << "command failed (" << code << "): " << cmd << "\n" << err << out;
        throw std::runtime_error("command failed: " + cmd);
    }
    return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

namespace {

uint32_t be32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // The cast stops bytes from 0x80 up from being sign-extended over the higher bits: 00 00 01 80
    // gives 384. at() throws when the four bytes run past the end.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

// The position of object `hex` among the ids of the version 2 index `bytes`.
std::optional<uint32_t> pack_entry_of(const std::string& bytes, const std::string& hex) {
    // An 8-byte header is followed by 256 four-byte running totals, one per first id byte. The
    // last of them, at 8 + 255 * 4 = 1028, is therefore the number of objects.
    const uint32_t count = be32_at(bytes, 8 + 255 * 4);
    for (uint32_t i = 0; i < count; ++i) {
        git_oid id;
        std::memcpy(id.id, bytes.data() + 8 + 1024 + size_t(i) * 20, 20);
        if (oid_hex(id) == hex) return i;
    }
    return std::nullopt;
}

}  // namespace

fs::path pack_index_of(const fs::path& repo, const std::string& hex) {
    for (const auto& e : fs::directory_iterator(repo / ".git/objects/pack")) {
        if (e.path().extension() != ".idx") continue;
        // With an empty hex the first index met is returned. Directory order is unspecified, so
        // that form suits a repository with a single pack.
        if (hex.empty() || pack_entry_of(read_file(e.path()), hex)) return e.path();
    }
    ADD_FAILURE() << "no pack index in " << repo << " lists " << hex;
    throw std::runtime_error("no pack index");
}

void overwrite(const fs::path& file, size_t offset, const std::string& bytes) {
    std::string all = read_file(file);
    // Writing past the end grows the file, and a gap is filled with NUL bytes: 4 bytes at offset
    // 10 of a 12-byte file make it 14 long.
    if (offset + bytes.size() > all.size()) all.resize(offset + bytes.size());
    all.replace(offset, bytes.size(), bytes);
    // Git leaves its pack files read-only, so write permission is added before the file is opened
    // for writing.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    write_file(file, all);
}

std::string be32_bytes(uint32_t v) {
    // The inverse of be32_at. Each cast keeps the low 8 bits, so 0x01020304 becomes 01 02 03 04.
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

size_t pack_offset_position(const fs::path& idx, const std::string& hex) {
    const std::string bytes = read_file(idx);
    const std::optional<uint32_t> entry = pack_entry_of(bytes, hex);
    if (!entry) {
        ADD_FAILURE() << idx << " does not list " << hex;
        throw std::runtime_error("object not in the pack index");
    }
    const uint32_t count = be32_at(bytes, 8 + 255 * 4);
    // The offsets come after 20 bytes of id and 4 of checksum per object, hence count * 24. With 3
    // objects, entry 1 has its offset at 8 + 1024 + 72 + 4 = 1108.
    return 8 + 1024 + size_t(count) * 24 + size_t(*entry) * 4;
}

std::string tree_listing(const fs::path& dir) {
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& e = *it;
        std::string line = fs::relative(e.path(), dir).string();
        // Links are tested first because is_directory() follows them and would list a link to a
        // folder as a folder.
        if (e.is_symlink()) {
            line += " -> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            line += "/";
        } else {
            line += " = " + read_file(e.path());
        }
        lines.push_back(std::move(line));
    }
    // Directory iteration has no fixed order, so the lines are sorted to make two listings
    // comparable.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

namespace {
std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}
}  // namespace

TestRepo::TestRepo(const std::string& branch) : path_(make_temp_dir("repo")) {
    sh(path_, {"git", "init", "-q", "-b", branch});
}

TestRepo TestRepo::bare(const std::string& branch) {
    // This private constructor just stores the path. The unnamed bool keeps it apart from the
    // public one, which would run a non-bare git init.
    TestRepo r(make_temp_dir("bare"), true);
    sh(r.path_, {"git", "init", "-q", "--bare", "-b", branch});
    return r;
}

TestRepo TestRepo::clone_of(const std::string& source) {
    fs::path parent = make_temp_dir("clone");
    sh(parent, {"git", "clone", "-q", source, "repo"});
    return TestRepo(parent / "repo", true);
}

std::string TestRepo::git(const std::vector<std::string>& args, const std::string& input) const {
    std::vector<std::string> argv = {"git", "-C", path_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Trailing spaces are lost along with the line ends; git_status hands the output over
    // untrimmed.
    return rtrim(sh(path_, argv, input));
}

int TestRepo::git_status(const std::vector<std::string>& args, std::string* out, std::string* err) const {
    std::vector<std::string> argv = {"git", "-C", path_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return sh_status(path_, argv, out, err);
}

void TestRepo::write(const std::string& rel, const std::string& bytes) const { write_file(path_ / rel, bytes); }
std::string TestRepo::read(const std::string& rel) const { return read_file(path_ / rel); }
void TestRepo::remove(const std::string& rel) const { fs::remove_all(path_ / rel); }

std::string TestRepo::commit(const std::string& message, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) write(name, bytes);
    if (files.empty() && message.empty()) write("file" + std::to_string(++counter_) + ".txt", "x\n");
    // Stages the whole working tree, so earlier write() and remove() calls land in this commit
    // too.
    git({"add", "-A"});
    // Without --allow-empty git exits non-zero when nothing changed, and git() would throw.
    git({"commit", "-q", "--allow-empty", "-m", message});
    return head();
}

std::string TestRepo::head() const { return git({"rev-parse", "HEAD"}); }
void TestRepo::branch(const std::string& name, const std::string& start) const { git({"branch", name, start}); }
void TestRepo::checkout(const std::string& name) const { git({"checkout", "-q", name}); }

void TestRepo::make_merge_conflict(const std::string& file) {
    // Remembers the current branch to return to. The repository needs a commit already, since
    // rev-parse cannot resolve HEAD on a branch without one.
    std::string base = git({"rev-parse", "--abbrev-ref", "HEAD"});
    commit("base for conflict", {{file, "base\n"}});
    // Creates the branch, so a second call on the same repository fails while conflict-side still
    // exists.
    git({"checkout", "-q", "-b", "conflict-side"});
    commit("side edit", {{file, "side\n"}});
    git({"checkout", "-q", base});
    commit("main edit", {{file, "main\n"}});
    std::string out;
    // A conflicting merge exits non-zero, which git() would turn into a test failure; git_status
    // lets it pass.
    git_status({"merge", "conflict-side"}, &out);
}

Session open_ok(const fs::path& path) {
    auto s = Session::open(path.string());
    if (!s) throw std::runtime_error(s.error().display());
    return std::move(s).value();
}

RepoPtr open_git2(const fs::path& path) {
    ensure_libgit2();
    git_repository* raw = nullptr;
    EXPECT_EQ(git_repository_open(&raw, path.c_str()), 0) << path;
    return RepoPtr(raw);
}

std::vector<std::string> libgit2_head_walk(git_repository* repo) {
    std::vector<std::string> ids;
    git_revwalk* raw = nullptr;
    EXPECT_EQ(git_revwalk_new(&raw, repo), 0);
    RevwalkPtr walk(raw);
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    EXPECT_EQ(git_revwalk_push_head(walk.get()), 0);
    git_oid id;
    while (git_revwalk_next(&id, walk.get()) == 0) ids.push_back(oid_hex(id));
    return ids;
}

bool returns_in_time(const std::function<void()>& call, const std::function<void()>& unstick) {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // The detached thread may still be unlocking the mutex when this function returns, so both
    // sides share ownership of the state. The thread also gets its own copy of call, which must
    // not throw: an exception leaving a thread ends the process.
    auto state = std::make_shared<State>();
    std::thread([state, call] {
        call();
        std::lock_guard lock(state->m);
        state->done = true;
        state->cv.notify_all();
    }).detach();
    const auto generous = std::chrono::seconds(20);
    auto finished = [&] {
        std::unique_lock lock(state->m);
        return state->cv.wait_for(lock, generous, [&] { return state->done; });
    };
    if (finished()) return true;
    ADD_FAILURE() << "the call did not return within " << generous.count() << " s";
    if (unstick) unstick();
    // Still false, because the call missed the first limit. The second wait makes sure the call
    // has ended before the caller goes on and destroys what it refers to.
    if (finished()) return false;
    std::fprintf(stderr, "the call is stuck and cannot be stopped: ending the test binary\n");
    std::fflush(stderr);
    // Skips destructors and exit handlers, which could tear down objects the stuck thread is still
    // using.
    std::_Exit(1);
}

void release_pipe(const fs::path& path) {
    // O_NONBLOCK makes both opens return at once. The read end comes first, because a non-blocking
    // open for writing fails when the pipe has no reader.
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Time for the waiting side to take its turn before the ends close.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (writer >= 0) ::close(writer);
    if (reader >= 0) ::close(reader);
}

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
}  // namespace

std::optional<long> peak_kib_in_child(const std::function<bool()>& call) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    // The child leaves through _exit, so it does not return into the test runner or run the exit
    // handlers it inherited.
    if (child == 0) {
        ::close(fds[0]);
        // AddressSanitizer's shadow memory needs address space the limit
        // would refuse, and it counts in the resident size: there the call
        // runs for its answer only, and the normal build measures it.
        if (kMemoryMeasured) {
            // 1 << 30 bytes is 1 GiB. An allocation beyond it fails, and the std::bad_alloc from
            // operator new ends in the catch below as a false answer.
            const rlimit data{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_DATA, &data);
        }
        bool ok = false;
        try {
            ok = call();
        } catch (...) {
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peak = !ok ? -1 : kMemoryMeasured ? usage.ru_maxrss : 0;
        (void)!::write(fds[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(fds[1]);
    long peak = -1;
    // The parent's write end is closed by now, so a child that crashed before writing gives end of
    // file here instead of blocking the read, and n does not match the size.
    const ssize_t n = ::read(fds[0], &peak, sizeof peak);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (n != sizeof peak || peak < 0 || !WIFEXITED(status)) return std::nullopt;
    return peak;
}

std::vector<PackedObject> packed_objects(const TestRepo& repo) {
    std::vector<PackedObject> out;
    for (const auto& e : fs::directory_iterator(repo.path() / ".git/objects/pack")) {
        if (e.path().extension() != ".idx") continue;
        // "<id> <type> <size> <size in pack> <offset> [<depth> <base id>]"
        std::istringstream lines(repo.git({"verify-pack", "-v", e.path().string()}));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::vector<std::string> f;
            for (std::string w; fields >> w;) f.push_back(w);
            // Drops verify-pack's closing summary: "non delta: 5 objects" has too few fields, and
            // "chain length = 1: 3 objects" does not start with a 40-character id. Whole objects
            // have 5 fields; depth and base id bring a delta to 7.
            if (f.size() < 5 || f[0].size() != 40) continue;
            out.push_back(PackedObject{f[0], f[1], f.size() >= 7, e.path().string()});
        }
    }
    return out;
}

// The path stands in double quotes inside a single-quoted script, so it must contain neither kind
// of quote.
std::string lingering_helper(const fs::path& pid_file) {
    // The inner shell's id is the sleep's own (exec), a grandchild of git.
    return "sh -c 'echo $$ >> \"" + pid_file.string() + "\"; exec sleep 60'";
}

int wait_for_pid(const fs::path& pid_file) {
    // 600 tries 50 ms apart wait about 30 seconds. The file is opened anew each time, since it may
    // not exist or may still be empty.
    for (int i = 0; i < 600; ++i) {
        std::ifstream in(pid_file);
        int pid = -1;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

bool process_ends(int pid) {
    for (int i = 0; i < 600; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // Without a stat line the process is gone and already reaped.
        if (!std::getline(stat, line)) return true;
        // "pid (name) S ...": the state follows the last ")".
        size_t close = line.rfind(')');
        // A zombie has stopped running and is just waiting to be reaped. In "7 (sleep) Z 1" the
        // parenthesis is at 8 and the state at 8 + 2 = 10.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace tw::test
