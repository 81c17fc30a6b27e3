#pragma once
// The application framework on GTK 4 and WebKitGTK: one application per user (a second start hands over to
// the first), the window labelled "main" with its window, dialog, link-opener and restart services, and the
// run loop with its exit notice.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/config.h"
#include "lib/host_operations.h"
#include "lib/output_mailbox.h"
#include "lib/worker_pool.h"
#include "util/expected.h"

namespace kavro::gtk {

class MainWindow;
class WebEventSink;

enum class RunEvent { kExitRequested };

class Framework {
 public:
  explicit Framework(const AppConfig& config);
  ~Framework();
  Framework(const Framework&) = delete;
  Framework& operator=(const Framework&) = delete;

  // A second start of the program has handed over to this copy. Main thread.
  void when_second_start(std::function<void(Framework&)> fn);
  // The program's own services behind the page's operations; the framework adds its own (window, dialog,
  // link opener, restart, interface storage) to them.
  void serve(HostServices services, std::shared_ptr<WorkerPool> pool);
  // Runs once this copy is the one that runs (the primary instance holding the data folder), before its
  // window opens; never in a copy that hands over to another or gives way to one.
  void when_primary(std::function<void()> fn);
  // Runs on the main thread each time a page replaces the one shown (a reload) or the page's web process is
  // gone, before anything of the next page runs.
  void when_page_replaced(std::function<void()> fn);

  // Where sessions' output waits for the page to pull it.
  std::shared_ptr<OutputMailbox> output_mailbox() const { return output_; }
  MainWindow* window(const std::string& label) const;

  // Opens the display. The framework's error text when that fails.
  Status build();
  // Runs until the application exits; `hook` gets the run-loop notices on the main thread. 1 when another
  // copy holds the data folder and this one gave way.
  int run(std::function<void(RunEvent)> hook);
  bool restart_requested() const { return restart_requested_; }

 private:
  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_shutdown(GApplication* app, gpointer self);
  static void on_gave_way(GtkDialog* dialog, int response, gpointer self);
  // The primary copy takes the data folder; false when another copy holds it.
  bool take_data_folder();
  void give_way(GtkApplication* app);
  // The storage and the operation table of the copy that runs.
  void prepare_primary();
  // Main thread: the desktop's look for the page, read on request and sent again at each change.
  void watch_desktop_look(HostServices& services);
  void page_replaced();
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  const AppConfig& config_;
  std::shared_ptr<WebEventSink> events_;
  std::shared_ptr<OutputMailbox> output_ = std::make_shared<OutputMailbox>();
  bool restart_requested_ = false;
};

}  // namespace kavro::gtk
