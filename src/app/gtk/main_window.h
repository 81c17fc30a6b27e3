#pragma once
// The one window, labelled "main": a frameless GTK window filled by the web view that shows the page.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <utility>
#include <string>

#include "lib/config.h"
#include "lib/host_operations.h"
#include "lib/startup_background.h"
#include "util/expected.h"

namespace kavro::gtk {

class Bridge;
class WebEventSink;

class MainWindow final : public HostWindow {
 public:
  // `on_new_page` runs (main thread) when a page has replaced the one shown (a reload), or the page's web
  // process is gone, before anything of the next page runs. `on_destroyed` runs once the native window is
  // gone; the object is deleted right after it.
  // `background` fills the view until the page first draws. `on_key` runs at every key press in the window,
  // before the page has the key; its argument says whether the key is Enter (Return, or the keypad's).
  MainWindow(GtkApplication* app, const AppConfig& config, Bridge& bridge, WebEventSink& events,
             WebKitNetworkSession* session, bool automation, Rgb background, std::function<void(bool enter)> on_key,
             std::function<void()> on_new_page, std::function<void()> on_destroyed);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const { return config_.window.label; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void minimize() override;
  void unminimize();
  void toggle_maximize() override;
  bool is_maximized() const override;
  bool is_fullscreen() const override;
  void set_fullscreen(bool on) override;
  void show() override;
  void set_focus() override;
  void beep() override;
  // `grab` is in the window's own coordinates, usually where the button went down.
  Status start_dragging(int button, std::optional<std::pair<double, double>> grab) override;
  // Lets the page save (the host event "window-close-requested") and run its unload handlers, then closes;
  // the user's close may be held by the page while it asks (lib/window_close.h). Safe to call more than once.
  void request_close(CloseAsking asking) override;
  void hold_close() override;
  void answer_close(bool close) override;

 private:
  ~MainWindow() override = default;
  static gboolean on_close_request(GtkWindow* window, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_close_hook_done(GObject* view, GAsyncResult* result, gpointer self);
  // A page that does not answer in time does not keep the window open.
  static void on_close_timeout(gpointer self);
  void run(CloseStep step);
  void start_close_timer();
  void stop_close_timer();
  static gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode, GdkModifierType state,
                                 gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                  gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  const AppConfig& config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebEventSink& events_;
  std::function<void(bool enter)> on_key_;
  std::function<void()> on_new_page_;
  std::function<void()> on_destroyed_;
  // When the web process last ended unasked, and how many times in a row it did soon after the one before.
  gint64 last_crash_us_ = 0;
  int crashes_in_a_row_ = 0;
  WindowClose close_;
  bool may_close_ = false;
  guint close_timeout_ = 0;
  GCancellable* close_hook_ = nullptr;
};

}  // namespace kavro::gtk
