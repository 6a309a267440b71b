// The test HTTPS server as a program, for the window's end-to-end tests:
//   tw-tls-serve DIR ROUTES.json
// makes a certificate authority of its own in DIR (DIR/ca.pem, the file a
// custom host's "Custom Root CA Certificate" names), serves the routes of the
// JSON file on 127.0.0.1 with a certificate that authority signed, prints
// {"port": N, "ca": "DIR/ca.pem"} as one line, and stops when its standard
// input ends. A route: {"method", "path", "header" (optional "Name: value"),
// "status", "reason", "headers" (lines), "body"}; any other request gets 404.
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/tls_server.hpp"

using namespace tw::test;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tw-tls-serve DIR ROUTES.json\n";
        return 2;
    }
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json routes = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || !routes.is_array()) {
        std::cerr << "tw-tls-serve: " << argv[2] << " holds no JSON list of routes\n";
        return 2;
    }
    try {
        const ServerCert cert = make_ca_signed_cert(argv[1]);
        TlsServer server(cert);
        server.answer({404, "Not Found", {}, R"({"message":"Not Found"})"});
        for (const auto& r : routes) {
            Route route{r.value("method", "GET"), r.value("path", "/"), std::nullopt,
                        {r.value("status", 200), r.value("reason", "OK"),
                         r.value("headers", std::vector<std::string>{}), r.value("body", "")}};
            if (r.contains("header") && r["header"].is_string()) route.header = r["header"].get<std::string>();
            server.route(std::move(route));
        }
        std::cout << nlohmann::json{{"port", server.port()}, {"ca", cert.ca}}.dump() << std::endl;
        // Serves until the test closes the pipe (or ends).
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const std::exception& e) {
        std::cerr << "tw-tls-serve: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
