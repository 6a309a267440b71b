// The conflict editor: the blocks of a conflicted working-tree file, settling
// one block, and whole-file reads and writes of working-tree text.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

namespace {

// Commands that take the repository path, the file, a block number and one
// string under `key`.
template <class Op>
App::Handler file_block_and_string(const char* key, Op op) {
    // The closure keeps the key as a bare pointer, not a copy of its text, so callers must pass a
    // string that lives as long as the handler, such as a literal. The operation is copied in,
    // then copied again for each request's callback.
    return [key, op](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        auto block = a.u64("block");
        auto value = a.string(key);
        if (!a.ok()) return req.responder->reject(a.error());
        // The callback is not mutable, so the operation is called as const; a lambda marked
        // mutable would not compile here.
        session_command(app, req, std::move(path),
                        [op, file, block, value](Session& s) { return op(s, file, block, value); });
    };
}

}  // namespace

void register_conflict_commands(App& app) {
    app.set_handler("conflict_segments", path_and_string("file", [](Session& s, const std::string& file) {
                        return s.conflict_segments(file);
                    }));
    app.set_handler("read_workdir_file", path_and_string("file", [](Session& s, const std::string& file) {
                        return s.read_workdir_file(file);
                    }));
    // With "file" a.txt, "block" 2 and some text under "choice", the lambda receives a.txt, 2 and
    // that text, in this order. The next command differs only in its key, "text", and in the
    // Session method it ends in.
    app.set_handler("resolve_conflict",
                    file_block_and_string("choice", [](Session& s, const std::string& file, uint64_t block,
                                                       const std::string& choice) {
                        return s.resolve_conflict(file, block, choice);
                    }));
    app.set_handler("resolve_conflict_custom",
                    file_block_and_string("text", [](Session& s, const std::string& file, uint64_t block,
                                                     const std::string& text) {
                        return s.resolve_conflict_custom(file, block, text);
                    }));

    // Takes no block number, so file_block_and_string does not fit, and it has one string too many
    // for path_and_string. The callback holds its own copy of the whole content.
    app.set_handler("write_workdir_file", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        auto content = a.string("content");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [file, content](Session& s) { return s.write_workdir_file(file, content); });
    });
}

}  // namespace tw
