// Opening the editor on a folder or file: the page names the place first.
#include "app/commands.hpp"
#include "app/external_tools.hpp"

namespace tw {

Status open_editor_at(const std::string& path, const std::optional<std::string>& editor) {
    return open_in_editor(editor, path);
}

}  // namespace tw
