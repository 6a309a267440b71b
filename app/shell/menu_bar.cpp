// The native menu bar built from the menu model. A chosen item becomes the
// "menu" event; the hint after a tab is drawn at the right and registers no
// accelerator, so every key reaches the page.
#include "app/menu.hpp"
#include "app/shell/shell_internal.hpp"

namespace tw::shell {

namespace {

void on_item_activate(GtkMenuItem*, gpointer id) {
    page_events().emit("menu", menu_event_payload(static_cast<const char*>(id)));
}

void free_item_id(gpointer id, GClosure*) { g_free(id); }

void on_quit_activate(GtkMenuItem*, gpointer) {
    if (window_state().app) g_application_quit(G_APPLICATION(window_state().app));
}

GtkWidget* text_item(const MenuEntry& entry) {
    GtkWidget* item = gtk_menu_item_new();
    LabelParts parts = split_menu_label(entry.label);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    GtkWidget* text = gtk_label_new(parts.text.c_str());
    gtk_widget_set_halign(text, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    if (!parts.hint.empty()) {
        GtkWidget* hint = gtk_label_new(parts.hint.c_str());
        gtk_widget_set_halign(hint, GTK_ALIGN_END);
        gtk_style_context_add_class(gtk_widget_get_style_context(hint), "dim-label");
        gtk_box_pack_end(GTK_BOX(row), hint, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(item), row);
    auto* id = g_strdup(entry.id.c_str());
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), id, free_item_id, GConnectFlags(0));
    return item;
}

}  // namespace

GtkWidget* build_menu_bar(Window&) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Submenu& sub : app_menu()) {
        GtkWidget* top = gtk_menu_item_new_with_label(sub.label.c_str());
        GtkWidget* menu = gtk_menu_new();
        for (const MenuEntry& entry : sub.entries) {
            GtkWidget* item = nullptr;
            switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                item = gtk_separator_menu_item_new();
                break;
            case MenuEntry::Kind::Quit:
                // The toolkit's own quit entry: ends the program, sends no event.
                item = gtk_menu_item_new_with_mnemonic("_Quit");
                g_signal_connect(item, "activate", G_CALLBACK(on_quit_activate), nullptr);
                break;
            case MenuEntry::Kind::Item:
                item = text_item(entry);
                break;
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

}  // namespace tw::shell
