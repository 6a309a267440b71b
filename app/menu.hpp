// The window's menu bar as data: four submenus whose items the page acts on.
// The back end only forwards a chosen item's id to the page as the "menu"
// event; the quit item is the toolkit's own and sends nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct MenuEntry {
    enum class Kind { Item, Separator, Quit };
    Kind kind = Kind::Item;
    std::string id;
    // The label as stored: text after a tab is the shortcut hint shown at the
    // right; no accelerator is registered, so keys reach the page.
    std::string label;
};

struct Submenu {
    std::string label;
    std::vector<MenuEntry> entries;
};

// File, Repository, View, Help, in this order.
const std::vector<Submenu>& app_menu();

struct LabelParts {
    std::string text;
    std::string hint;  // empty when the label has no tab
};
LabelParts split_menu_label(std::string_view label);

// The "menu" event's payload: the id as a JSON string.
std::string menu_event_payload(std::string_view id);

// The items (not separators, not quit) as a JSON array of
// {submenu, id, text, hint}, for the page's test of its action table.
std::string menu_items_json();

}  // namespace tw
