/*
 * Ties a desktop notification to the terminal it is about. send_notice stores the terminal's id as
 * the target of the notification's default action, and a click brings it back as that action's
 * parameter, which on_show_terminal hands to the callback. Both ends build on kAction and a string
 * parameter, so they must change together.
 */
#include "app/gtk/notifications.h"

#include <memory>

namespace kavro::gtk {
namespace {

constexpr const char* kAction = "show-terminal";
constexpr const char* kDefaultTitle = "Kavro Terminal";

void on_show_terminal(GSimpleAction*, GVariant* parameter, gpointer data) {
  if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  const auto& shown = *static_cast<std::function<void(const std::string&)>*>(data);
  shown(g_variant_get_string(parameter, nullptr));
}

}  // namespace

void add_notification_action(GtkApplication* app, std::function<void(const std::string& id)> shown) {
  GSimpleAction* action = g_simple_action_new(kAction, G_VARIANT_TYPE_STRING);
  // The callback must outlive this call, so it lives on the heap and belongs to the signal
  // connection, whose destroy notifier deletes it.
  auto* handler = new std::function<void(const std::string&)>(std::move(shown));
  g_signal_connect_data(
      action, "activate", G_CALLBACK(on_show_terminal), handler,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(const std::string&)>*>(data); },
      GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
}

Status send_notice(GtkApplication* app, const TerminalNotice& notice) {
  if (app == nullptr) return Error{"notifications are not available"};
  // Texts are plain (the operation made them so); the title falls back to the program's name.
  GNotification* n = g_notification_new(notice.title.empty() ? kDefaultTitle : notice.title.c_str());
  if (!notice.body.empty()) g_notification_set_body(n, notice.body.c_str());
  g_notification_set_default_action_and_target(n, (std::string("app.") + kAction).c_str(), "s", notice.id.c_str());
  // This id is the replacement key: a second notice for terminal "a1" is again "terminal-a1".
  g_application_send_notification(G_APPLICATION(app), ("terminal-" + notice.id).c_str(), n);
  g_object_unref(n);
  return ok_status();
}

}  // namespace kavro::gtk
