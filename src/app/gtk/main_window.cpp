#include "app/gtk/main_window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/gtk/bridge.h"
#include "app/gtk/heap_trimmer.h"
#include "app/gtk/page_keys.h"
#include "app/gtk/web_event_sink.h"
#include "lib/startup_trace.h"

namespace kavro::gtk {
namespace {
// How long the page may take over its close hook and unload handlers before the window closes anyway.
constexpr guint kCloseGraceMs = 3000;
// A web process that keeps ending soon after its page was loaded again is not loaded again forever.
constexpr gint64 kCrashLoopUs = 10 * G_USEC_PER_SEC;
constexpr int kMostReloadsInARow = 3;
// The host event that asks the page to save before the window closes, delivered like every host event.
constexpr const char* kCloseRequestedScript =
    "window.__KAVRO_HOST__&&window.__KAVRO_HOST__.__deliver([[\"window-close-requested\",null]]);";
// The same for the user's close: the page may hold it with window.holdClose while it asks.
constexpr const char* kCloseAskedScript =
    "window.__KAVRO_HOST__&&window.__KAVRO_HOST__.__deliver([[\"window-close-requested\",{\"ask\":true}]]);";

// What WebKit's own menu keeps in a text field: editing, input methods and spelling.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}
#ifdef KAVRO_AUTOMATION
// The full-stack tests serve the maker's origin from 127.0.0.1 with a certificate of a throw-away CA: the
// automation build trusts that one certificate for the origin's host when KAVRO_TEST_TRUSTED_CERT names its
// PEM file. Every other certificate is still checked as always.
void trust_test_certificate(WebKitWebView* view, const std::string& web_origin) {
  const char* file = std::getenv("KAVRO_TEST_TRUSTED_CERT");  // NOLINT(concurrency-mt-unsafe)
  if (file == nullptr || *file == '\0') return;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(file, &error);
  if (certificate == nullptr) {
    std::fprintf(stderr, "kavro-terminal: test certificate %s: %s\n", file, error->message);
    return;
  }
  g_autoptr(GUri) uri = g_uri_parse(web_origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr || g_uri_get_host(uri) == nullptr) return;
  webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view), certificate,
                                                        g_uri_get_host(uri));
}
#endif

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const AppConfig& config, Bridge& bridge, WebEventSink& events,
                       WebKitNetworkSession* session, bool automation, Rgb background, std::function<void(bool enter)> on_key,
                       std::function<void()> on_new_page, std::function<void()> on_destroyed)
    : config_(config),
      events_(events),
      on_key_(std::move(on_key)),
      on_new_page_(std::move(on_new_page)),
      on_destroyed_(std::move(on_destroyed)) {
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, config.window.title.c_str());
  gtk_window_set_default_size(window_, config.window.width, config.window.height);
  gtk_window_set_decorated(window_, config.window.decorated);
  gtk_window_set_resizable(window_, config.window.resizable);
  gtk_window_set_icon_name(window_, config.identifier.c_str());

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  bridge.install(content);
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A caret moving through the page's text instead of keys reaching the terminal.
  webkit_settings_set_enable_caret_browsing(settings, FALSE);
  // Copy runs inside its key's handler (a user gesture) and paste is the web view's own event, so page
  // script needs no standing clipboard access; the automation build keeps it so tests can fill the clipboard.
  webkit_settings_set_javascript_can_access_clipboard(settings, automation ? TRUE : FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       automation ? TRUE : FALSE, nullptr));
  // The window shows before the view's first frame, and the view before the page's: both in the theme.
  const GdkRGBA fill{background.r / 255.0F, background.g / 255.0F, background.b / 255.0F, 1.0F};
  webkit_web_view_set_background_color(view_, &fill);
  g_autoptr(GtkCssProvider) window_fill = gtk_css_provider_new();
  g_autofree char* rule = g_strdup_printf("window.kavro-main { background-color: rgb(%u, %u, %u); }",
                                          unsigned{background.r}, unsigned{background.g}, unsigned{background.b});
  gtk_css_provider_load_from_data(window_fill, rule, -1);
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                             GTK_STYLE_PROVIDER(window_fill), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_add_css_class(GTK_WIDGET(window_), "kavro-main");
  gtk_window_set_child(window_, GTK_WIDGET(view_));

  g_signal_connect(window_, "close-request", G_CALLBACK(&MainWindow::on_close_request), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
  g_signal_connect(view_, "close", G_CALLBACK(&MainWindow::on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&MainWindow::on_context_menu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&MainWindow::on_web_process_terminated), this);
  // Ahead of GTK's focus keys, which would take Ctrl+Tab too, ahead of the web view for `on_key`, and
  // ahead of GTK's and WebKit's own keys (page_keys.h).
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(&MainWindow::on_key_pressed), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);
  trim_heap_when_still(GTK_WIDGET(window_));

  events_.attach(view_);
#ifdef KAVRO_AUTOMATION
  trust_test_certificate(view_, config.web_origin);
#endif
  std::string uri = config.page_origin() + "/index.html";
  webkit_web_view_load_uri(view_, uri.c_str());
  startup_mark("page-requested");
  gtk_window_present(window_);
  startup_mark("window-presented");
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::minimize() { gtk_window_minimize(window_); }
void MainWindow::unminimize() { gtk_window_unminimize(window_); }

void MainWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

bool MainWindow::is_maximized() const { return gtk_window_is_maximized(window_) != FALSE; }
bool MainWindow::is_fullscreen() const { return gtk_window_is_fullscreen(window_) != FALSE; }

void MainWindow::set_fullscreen(bool on) {
  if (on) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void MainWindow::show() { gtk_widget_set_visible(GTK_WIDGET(window_), TRUE); }

// GTK's error bell honours the desktop's gtk-error-bell setting: a desktop that turned it off stays silent.
void MainWindow::beep() { gtk_widget_error_bell(GTK_WIDGET(window_)); }

void MainWindow::set_focus() {
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

Status MainWindow::start_dragging(int button, std::optional<std::pair<double, double>> grab) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return Error{"the window is not shown"};
  GdkSeat* seat = gdk_display_get_default_seat(gdk_surface_get_display(surface));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return Error{"no pointer"};
  double x = 0;
  double y = 0;
  if (grab && std::isfinite(grab->first) && std::isfinite(grab->second)) {
    x = grab->first;
    y = grab->second;
  } else {
    gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
  }
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, button, x, y, GDK_CURRENT_TIME);
  return ok_status();
}

void MainWindow::request_close(CloseAsking asking) { run(close_.request(asking)); }
void MainWindow::hold_close() { close_.hold(); }
void MainWindow::answer_close(bool close) { run(close_.answered(close)); }

void MainWindow::start_close_timer() {
  if (close_timeout_ == 0) close_timeout_ = g_timeout_add_once(kCloseGraceMs, &MainWindow::on_close_timeout, this);
}

void MainWindow::stop_close_timer() {
  if (close_timeout_ == 0) return;
  g_source_remove(close_timeout_);
  close_timeout_ = 0;
}

void MainWindow::run(CloseStep step) {
  switch (step) {
    case CloseStep::kNothing:
      return;
    case CloseStep::kSendHook: {
      start_close_timer();
      // First the page's close hook, where it saves its layout (and may hold the close to ask): what it
      // sends while the hook runs reaches the host before the evaluation's answer. Only then the unload
      // handlers, which WebKit waits for only 50 ms before it closes a page that is busy (drawing a flood
      // of output, starting terminals).
      if (close_hook_ == nullptr) close_hook_ = g_cancellable_new();
      const char* script = close_.asking() ? kCloseAskedScript : kCloseRequestedScript;
      webkit_web_view_evaluate_javascript(view_, script, -1, nullptr, nullptr, close_hook_,
                                          &MainWindow::on_close_hook_done, this);
      return;
    }
    case CloseStep::kAwaitAnswer:
    case CloseStep::kStayOpen:
      stop_close_timer();
      return;
    case CloseStep::kCloseView:
      start_close_timer();
      webkit_web_view_try_close(view_);
      return;
    case CloseStep::kDestroy:
      close_timeout_ = 0;
      may_close_ = true;
      gtk_window_destroy(window_);
      return;
  }
}

void MainWindow::on_close_hook_done(GObject* view, GAsyncResult* result, gpointer self_ptr) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Cancelled: the window is already gone, and self with it.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->run(self->close_.hook_answered());
}

void MainWindow::on_close_timeout(gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->close_timeout_ = 0;  // this source is done
  self->run(self->close_.timed_out());
}

gboolean MainWindow::on_close_request(GtkWindow*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (self->may_close_) return FALSE;
  self->request_close(CloseAsking::kMayAsk);
  return TRUE;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->stop_close_timer();
  self->may_close_ = true;
  gtk_window_destroy(self->window_);
}

gboolean MainWindow::on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                                    gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (self->on_key_) {
    self->on_key_(keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter);
  }
  const KeyPress press{keyval, (state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
                       (state & GDK_ALT_MASK) != 0, (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0};
  if (auto key = key_for_page_only(press)) {
    // The page gets the key as ever, GTK and WebKit never see it. It may overtake keys that WebKit still
    // holds for a busy page; these keys are rare enough for that.
    const std::string script = press_key_script(*key, press);
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
  }
  const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
  if (!tab || (state & GDK_CONTROL_MASK) == 0) return FALSE;
  // Ctrl+Tab and Ctrl+Shift+Tab are the page's (they cycle terminals), but the web view also moves GTK's
  // keyboard focus with them, into a widget of its own, after which typing reached no terminal. The key goes to
  // the page, and the focus stays with the page.
  gtk_event_controller_key_forward(controller, GTK_WIDGET(self->view_));
  if (gtk_window_get_focus(self->window_) != GTK_WIDGET(self->view_)) gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  return TRUE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (self->close_timeout_ != 0) g_source_remove(self->close_timeout_);
  if (self->close_hook_ != nullptr) {
    g_cancellable_cancel(self->close_hook_);
    g_object_unref(self->close_hook_);
  }
  self->events_.attach(nullptr);
  auto done = std::move(self->on_destroyed_);
  delete self;
  if (done) done();
}

gboolean MainWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer) {
  // Whatever the page does with the event: outside a text field no menu, in one only the editing entries
  // (no Reload, Back, Forward, Inspect Element and the like).
  if (webkit_hit_test_result_context_is_editable(hit) == FALSE) return TRUE;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_entry = false;
  WebKitContextMenuItem* separator = nullptr;  // kept only between two entries
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item) != FALSE) {
      if (!after_entry || separator != nullptr) {
        webkit_context_menu_remove(menu, item);
      } else {
        separator = item;
      }
    } else if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    } else {
      after_entry = true;
      separator = nullptr;
    }
  }
  if (separator != nullptr) webkit_context_menu_remove(menu, separator);
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  // Committed: the old document is gone and the new one has run nothing yet. The old page's sessions end
  // here, so the new one starts again from storage with shells of its own and none of the old output.
  if (event == WEBKIT_LOAD_FINISHED) startup_mark("page-loaded");
  if (event != WEBKIT_LOAD_COMMITTED) return;
  startup_mark("page-committed");
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->events_.drop_pending();
  self->close_.page_replaced();
  if (self->on_new_page_) self->on_new_page_();
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // The page is gone with its process: its shells would run on unseen.
  self->events_.drop_pending();
  if (self->on_new_page_) self->on_new_page_();
  // Closing, or the question the page held the close for is gone with it: the window goes.
  if (self->close_.closing()) {
    self->run(self->close_.request(CloseAsking::kNever));
    return;
  }
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  self->crashes_in_a_row_ = now - self->last_crash_us_ < kCrashLoopUs ? self->crashes_in_a_row_ + 1 : 1;
  self->last_crash_us_ = now;
  if (self->crashes_in_a_row_ > kMostReloadsInARow) {
    g_printerr("kavro-terminal: the interface's web process keeps ending (%s); it is not loaded again\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
    return;
  }
  g_printerr("kavro-terminal: the interface's web process ended (%s); loading the interface again\n",
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  // Instead of a blank window: the interface again, from storage.
  webkit_web_view_reload(self->view_);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // The window shows our page and nothing else: the bridge must never be reachable from another origin.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string prefix = self->config_.page_origin() + "/";
  if (uri != nullptr && std::string_view(uri).substr(0, prefix.size()) == prefix) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace kavro::gtk
