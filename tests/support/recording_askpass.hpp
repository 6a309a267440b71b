// An askpass program for tests that records every call (its prompt, one line
// each) and answers nothing: it fails, so git gives up at once instead of
// trying a made-up password again and again. While it lives it is this
// process's GIT_ASKPASS and SSH_ASKPASS (each only when `env` asks for it);
// a repository names it as core.askPass itself. A run that must never prompt
// leaves its record empty.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_env.hpp"

namespace tw::test {

// Which variables name the recording askpass program.
struct AskpassEnv {
    bool git_askpass = true;
    bool ssh_askpass = true;
};

class RecordingAskpass {
public:
    explicit RecordingAskpass(AskpassEnv env = {}) : dir_(make_temp_dir("askpass")) {
        write_file(program(), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir_ / "calls").string() + "'\nexit 1\n");
        std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
        set("GIT_ASKPASS", env.git_askpass, saved_git_);
        set("SSH_ASKPASS", env.ssh_askpass, saved_ssh_);
    }
    ~RecordingAskpass() {
        restore("GIT_ASKPASS", saved_git_);
        restore("SSH_ASKPASS", saved_ssh_);
    }
    RecordingAskpass(const RecordingAskpass&) = delete;
    RecordingAskpass& operator=(const RecordingAskpass&) = delete;

    std::string program() const { return (dir_ / "askpass").string(); }

    // The prompts it was called with, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        if (!std::filesystem::exists(dir_ / "calls")) return out;
        const std::string text = read_file(dir_ / "calls");
        size_t start = 0;
        for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
            out.push_back(text.substr(start, lf - start));
        }
        return out;
    }

private:
    void set(const char* name, bool on, std::optional<std::string>& saved) {
        if (const char* old = std::getenv(name)) saved = old;
        if (on) {
            ::setenv(name, program().c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    static void restore(const char* name, const std::optional<std::string>& saved) {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::filesystem::path dir_;
    std::optional<std::string> saved_git_;
    std::optional<std::string> saved_ssh_;
};

}  // namespace tw::test
