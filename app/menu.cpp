/*
 * Keeps the menu bar as one constant table and derives text from it. The table stores a label and
 * its shortcut hint as one string with a tab between, and the listing of items walks the table and
 * splits each label on the way. An entry's kind, not its empty id, decides whether it is listed.
 */
#include "app/menu.hpp"

#include "core/base/json.hpp"

namespace tw {

namespace {

MenuEntry item(const char* id, const char* label) { return {MenuEntry::Kind::Item, id, label}; }
MenuEntry separator() { return {MenuEntry::Kind::Separator, {}, {}}; }
MenuEntry quit() { return {MenuEntry::Kind::Quit, {}, {}}; }

}  // namespace

// Every item's id is served by a row of the page's action table
// (frontend/src/commands/actions.ts); the page's unit test checks it against
// the list `tarnwick-ipc --menu` writes.
const std::vector<Submenu>& app_menu() {
    // Built on the first call and then shared, so the returned reference stays valid until the
    // program exits.
    static const std::vector<Submenu> menu = {
        {"File",
         {item("open", "Open Repository\u2026\tCtrl+O"), item("clone", "Clone Repository\u2026"), separator(),
          item("settings", "Settings\u2026"), item("accounts", "Accounts\u2026"), separator(), quit()}},
        {"Repository",
         {item("fetch", "Fetch"), item("pull", "Pull"), item("push", "Push"), separator(),
          item("stash", "Stash All Changes"), item("branch-new", "Create Branch\u2026"),
          item("tag-new", "Create Tag\u2026"), separator(), item("remotes", "Manage Remotes\u2026"),
          item("identity", "Identity & Accounts..."), item("lfs", "Git LFS Management\u2026"), separator(),
          item("close-repo", "Close Repository")}},
        {"View",
         {item("view-working-tree", "Working Tree View\tCtrl+1"), item("view-standard", "Standard View (Log)\tCtrl+2"),
          separator(), item("palette", "Command Palette\tCtrl+K"), separator(), item("zoom-in", "Zoom In\tCtrl+Plus"), item("zoom-out", "Zoom Out\tCtrl+-"),
          item("zoom-reset", "Reset Zoom\tCtrl+0")}},
        {"Help", {item("shortcuts", "Keyboard Shortcuts\tCtrl+/"), separator(), item("about", "About Tarnwick")}},
    };
    return menu;
}

// Cuts at the first tab: "Zoom In\tCtrl+Plus" gives the text "Zoom In" and the hint "Ctrl+Plus". A
// second tab would stay in the hint.
LabelParts split_menu_label(std::string_view label) {
    auto tab = label.find('\t');
    if (tab == std::string_view::npos) return {std::string(label), {}};
    return {std::string(label.substr(0, tab)), std::string(label.substr(tab + 1))};
}

std::string menu_event_payload(std::string_view id) { return to_json(std::string(id)); }

std::string menu_items_json() {
    std::string out = "[";
    bool first = true;
    for (const Submenu& sub : app_menu()) {
        for (const MenuEntry& entry : sub.entries) {
            if (entry.kind != MenuEntry::Kind::Item) continue;
            // The comma goes before each item except the first one of the whole array, so skipped
            // separators and submenu borders leave no stray comma.
            if (!first) out += ',';
            first = false;
            LabelParts parts = split_menu_label(entry.label);
            JsonObject o(out);
            o.field("submenu", sub.label).field("id", entry.id).field("text", parts.text).field("hint", parts.hint);
        }
    }
    out += ']';
    return out;
}

}  // namespace tw
