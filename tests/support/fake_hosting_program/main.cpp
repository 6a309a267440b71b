// tw_fake_hosting: the test hosting service (tests/support/fake_hosting.hpp)
// as a program, for the window's end-to-end tests.
//
//   tw_fake_hosting DIR [--github-head SHA] [--github-base SHA]
//                       [--gitlab-head SHA] [--gitlab-base SHA]
//
// Writes its certificate authority to DIR/ca.pem, prints the port it listens
// on (one line), and serves until its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/support/fake_hosting.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tw_fake_hosting DIR [--github-head SHA] [--github-base SHA] [--gitlab-head SHA] "
                     "[--gitlab-base SHA]\n";
        return 2;
    }
    tw::test::FakeHostingOptions options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--github-head") options.github_head_sha = value;
        else if (flag == "--github-base") options.github_base_sha = value;
        else if (flag == "--gitlab-head") options.gitlab_head_sha = value;
        else if (flag == "--gitlab-base") options.gitlab_base_sha = value;
        else {
            std::cerr << "unknown option " << flag << "\n";
            return 2;
        }
    }
    tw::test::FakeHosting hosting(argv[1], options);
    std::cout << hosting.port() << std::endl;
    // Serves until the parent closes our standard input (or goes away).
    char buf[256];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return 0;
}
