#include "app/gtk/framework.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>

#include "app/gtk/asset_scheme.h"
#include "app/gtk/bridge.h"
#include "app/gtk/desktop_look.h"
#include "app/gtk/dialogs.h"
#include "app/gtk/main_window.h"
#include "app/gtk/notifications.h"
#include "app/gtk/typing_during_flood.h"
#include "app/gtk/web_event_sink.h"
#include "lib/startup_trace.h"
#include "platform/folder_lock.h"

namespace kavro::gtk {

// What the desktop says about the look of text, for the operation (a worker) and the event. GTK's own
// settings are read on the main thread and kept here for the workers.
struct DesktopLookFeed {
  GDBusConnection* bus = nullptr;  // owned reference; the session bus, for the portal
  std::mutex mu;
  CursorBlinking gtk;     // guarded by mu
  std::uint64_t posted = 0;  // guarded by mu: the reads asked for
  std::uint64_t sent = 0;    // guarded by mu: the newest read sent to the page

  ~DesktopLookFeed() {
    if (bus != nullptr) g_object_unref(bus);
  }
  // Any thread.
  DesktopLook read(const std::shared_ptr<DesktopLookFeed>& self) {
    return read_desktop_look({bus, nullptr, nullptr, [self] {
                                std::lock_guard lock(self->mu);
                                return self->gtk;
                              }});
  }
  // Main thread.
  void take_gtk_settings() {
    gboolean blinks = TRUE;
    int timeout = 10;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout, nullptr);
    std::lock_guard lock(mu);
    gtk = {blinks != FALSE, timeout > 0 ? timeout : 10};
  }
};

struct Framework::Impl {
  std::function<void(Framework&)> on_second_start;
  std::function<void()> on_primary;
  std::function<void()> on_page_replaced;
  HostServices services;
  std::shared_ptr<WorkerPool> pool;
  std::function<void(RunEvent)> hook;

  GtkApplication* app = nullptr;
  std::optional<platform::FolderLock> data_folder;
  bool gave_way = false;
  WebKitNetworkSession* session = nullptr;
  std::shared_ptr<InterfaceStorage> storage;
  std::shared_ptr<ScrollbackStore> scrollback;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<TypingDuringFlood> typing;
  MainWindow* window = nullptr;
  bool window_created = false;
  std::shared_ptr<DesktopLookFeed> desktop_look;
  std::unique_ptr<DesktopLookWatcher> desktop_watcher;
  std::function<void()> desktop_gtk_changed;  // main thread: GTK's blink settings changed
#ifdef KAVRO_AUTOMATION
  static constexpr bool automation = true;
#else
  static constexpr bool automation = false;
#endif
};

namespace {

// With the base "/home/u/.local/share" and the identifier "a.b" this gives
// "/home/u/.local/share/a.b". The cache directory is formed the same way from its own base.
std::string data_dir(const AppConfig& config, const char* base) { return std::string(base) + "/" + config.identifier; }

// Beside WebKit's own website data, in the same directory.
constexpr const char* kInterfaceStorageFile = "interface-storage.json";
// One file per terminal tab: large, so not in the storage map.
constexpr const char* kScrollbackFolder = "scrollback";

gboolean on_terminate_signal(gpointer data) {
  auto* fw = static_cast<Framework*>(data);
  if (MainWindow* w = fw->window("main")) {
    w->request_close(CloseAsking::kNever);
  } else {
    g_application_quit(g_application_get_default());
  }
  return G_SOURCE_CONTINUE;
}

// WebKit blinks the caret of a focused text field for ever (GTK's own fields stop after the blink timeout),
// and the focused field is mostly the terminal's hidden input: every blink was a frame the host drew again,
// about 2.5 % of a core on software GL with the terminal idle. WebKit reads the blink period from GTK's
// settings, so a period it never reaches holds its carets still; the terminal's cursor blinks on its own,
// and the desktop's blink choice, which the page follows, is left as it is. Before the first web process.
void hold_web_caret_still() {
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", G_MAXINT, nullptr);
}

}  // namespace

Framework::Framework(const AppConfig& config)
    : impl_(std::make_unique<Impl>()), config_(config), events_(std::make_shared<WebEventSink>()) {}

Framework::~Framework() {
  // Either pointer is still null when build() failed or startup did not get as far as the session.
  if (impl_->session != nullptr) g_object_unref(impl_->session);
  if (impl_->app != nullptr) g_object_unref(impl_->app);
}

void Framework::when_second_start(std::function<void(Framework&)> fn) { impl_->on_second_start = std::move(fn); }
void Framework::serve(HostServices services, std::shared_ptr<WorkerPool> pool) {
  impl_->services = std::move(services);
  impl_->pool = std::move(pool);
}
void Framework::when_primary(std::function<void()> fn) { impl_->on_primary = std::move(fn); }
void Framework::when_page_replaced(std::function<void()> fn) { impl_->on_page_replaced = std::move(fn); }
void Framework::page_replaced() {
  if (impl_->on_page_replaced) impl_->on_page_replaced();
}

// Null before the first activation, after the window is destroyed and for any other label. Callers
// look it up at each use instead of keeping the pointer.
MainWindow* Framework::window(const std::string& label) const {
  return impl_->window != nullptr && impl_->window->label() == label ? impl_->window : nullptr;
}

Status Framework::build() {
  if (!gtk_init_check()) {
    const char* display = std::getenv("WAYLAND_DISPLAY");  // NOLINT(concurrency-mt-unsafe)
    if (display == nullptr) display = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe)
    return Error{std::string("cannot open display: ") + (display ? display : "(none set)")};
  }
  startup_mark("gtk-ready");
  impl_->app = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  return ok_status();
}

bool Framework::take_data_folder() {
  const std::string dir = data_dir(config_, g_get_user_data_dir());
  auto lock = platform::FolderLock::take(dir);
  if (lock) {
    impl_->data_folder.emplace(std::move(*lock));
    return true;
  }
  if (lock.error() == platform::FolderLock::kInUse) return false;
  // Nothing else can use the folder then either; the storage reports its own failures to the page.
  std::fprintf(stderr, "kavro-terminal: %s\n", lock.error().c_str());
  return true;
}

// Another copy, in another desktop session, runs with this data folder. It cannot be handed over to, and
// two copies would overwrite each other's layouts: this one says so and ends without touching the folder.
void Framework::give_way(GtkApplication* app) {
  // Set before the dialog is built because the activation that follows startup in the same run
  // must find it.
  impl_->gave_way = true;
  const std::string dir = data_dir(config_, g_get_user_data_dir());
  std::fprintf(stderr, "kavro-terminal: another copy is running with the data folder %s; this copy ends without changing it\n",
               dir.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE,
                                             "%s is already running", config_.product_name.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Another copy, started in another desktop session, is using the same data folder (%s). Close that copy, "
      "then start %s again.",
      dir.c_str(), config_.product_name.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), config_.product_name.c_str());
  // Belonging to the application, the dialog keeps it running. Once on_gave_way destroys it no
  // window is left, and run() returns.
  gtk_window_set_application(GTK_WINDOW(dialog), app);
  g_signal_connect(dialog, "response", G_CALLBACK(&Framework::on_gave_way), this);
  gtk_window_present(GTK_WINDOW(dialog));
}

void Framework::on_gave_way(GtkDialog* dialog, int, gpointer) { gtk_window_destroy(GTK_WINDOW(dialog)); }

void Framework::prepare_primary() {
  HostServices services = impl_->services;
  services.window = [this]() -> HostWindow* { return window("main"); };
  services.pick_folder = [this](const std::string& start, std::function<void(std::optional<std::string>)> done) {
    MainWindow* w = window("main");
    pick_folder(w ? w->window() : nullptr, start, std::move(done));
  };
  services.open_url = open_url;
  services.restart = [this] {
    restart_requested_ = true;
    if (MainWindow* w = window("main")) w->request_close(CloseAsking::kNever);
  };
  impl_->storage = std::make_shared<InterfaceStorage>(data_dir(config_, g_get_user_data_dir()) + "/" +
                                                      std::string(kInterfaceStorageFile));
  services.storage = impl_->storage;
  impl_->scrollback = std::make_shared<ScrollbackStore>(data_dir(config_, g_get_user_data_dir()) + "/" +
                                                        std::string(kScrollbackFolder));
  services.scrollback = impl_->scrollback;
  // The sessions' journals are written behind by the store's writer; neither keeps the other alive.
  if (services.ptys) {
    services.ptys->set_journal_listener([store = std::weak_ptr<ScrollbackStore>(impl_->scrollback)](const std::string& id) {
      if (auto s = store.lock()) s->journal_changed(id);
    });
    impl_->scrollback->set_journal_source(
        [ptys = std::weak_ptr<pty::PtyManager>(services.ptys)](const std::string& id) -> std::optional<JournalWrite> {
          auto p = ptys.lock();
          auto change = p ? p->journal_change(id) : std::nullopt;
          if (!change) return std::nullopt;
          return JournalWrite{change->rewrite, change->stamp, change->from, std::move(change->bytes)};
        });
  }
  services.notify = [this](const TerminalNotice& notice) { return send_notice(impl_->app, notice); };
  // A click on a notification brings the window forward; the page shows the terminal.
  add_notification_action(impl_->app, [this](const std::string& id) {
    if (MainWindow* w = window("main")) {
      w->show();
      w->set_focus();
    }
    events_->emit("notification-activated", nlohmann::json({{"id", id}}).dump());
  });
  watch_desktop_look(services);
  impl_->bridge = std::make_unique<Bridge>(config_, host_operations(std::move(services), impl_->pool));
  if (impl_->on_primary) impl_->on_primary();
}

void Framework::watch_desktop_look(HostServices& services) {
  auto feed = std::make_shared<DesktopLookFeed>();
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(impl_->app))) {
    feed->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  }
  feed->take_gtk_settings();
  impl_->desktop_look = feed;
  services.desktop_look = [feed] { return feed->read(feed); };
  // Each change reads on a worker; only the newest read asked for reaches the page, whichever ends first.
  auto changed = [feed, pool = impl_->pool, events = events_] {
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(feed->mu);
      ticket = ++feed->posted;
    }
    pool->post([feed, events, ticket] {
      const DesktopLook look = feed->read(feed);
      std::lock_guard lock(feed->mu);
      if (ticket <= feed->sent) return;
      feed->sent = ticket;
      events->emit("desktop-look-changed", desktop_look_json(look).dump());
    });
  };
  impl_->desktop_watcher = std::make_unique<DesktopLookWatcher>(DesktopLookSources{feed->bus, nullptr, nullptr, {}}, changed);
  impl_->desktop_gtk_changed = [feed, changed] {
    feed->take_gtk_settings();
    changed();
  };
  auto notify = +[](GObject*, GParamSpec*, gpointer impl) { static_cast<Impl*>(impl)->desktop_gtk_changed(); };
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-cursor-blink", G_CALLBACK(notify), impl_.get());
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-cursor-blink-timeout", G_CALLBACK(notify), impl_.get());
}

int Framework::run(std::function<void(RunEvent)> hook) {
  impl_->hook = std::move(hook);
  g_signal_connect(impl_->app, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(impl_->app, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(impl_->app, "shutdown", G_CALLBACK(on_shutdown), this);
  // The program reads no command-line options of its own.
  char* argv0 = const_cast<char*>("kavro-terminal");
  const int code = g_application_run(G_APPLICATION(impl_->app), 1, &argv0);
  // Closing the dialog ends the application normally, with code 0, so the flag decides the exit
  // code here.
  return impl_->gave_way ? 1 : code;
}

void Framework::on_startup(GApplication* app, gpointer self_ptr) {
  auto* self = static_cast<Framework*>(self_ptr);
  startup_mark("app-registered");
  g_unix_signal_add(SIGTERM, on_terminate_signal, self);
  g_unix_signal_add(SIGINT, on_terminate_signal, self);
  if (!self->take_data_folder()) return self->give_way(GTK_APPLICATION(app));
  self->prepare_primary();
  hold_web_caret_still();
  WebKitWebContext* context = webkit_web_context_get_default();
  register_asset_scheme(context, self->config_, self->output_);
  self->impl_->typing = std::make_unique<TypingDuringFlood>(self->output_, self->impl_->services.ptys);
  std::string data_path = data_dir(self->config_, g_get_user_data_dir());
  std::string cache_path = data_dir(self->config_, g_get_user_cache_dir());
  self->impl_->session = webkit_network_session_new(data_path.c_str(), cache_path.c_str());
  GtkIconTheme* icons = gtk_icon_theme_get_for_display(gdk_display_get_default());
  gtk_icon_theme_add_resource_path(icons, "/com/kavrostudio/terminal/icons");
  if (Impl::automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), self);
  }
  startup_mark("webkit-ready");
}

void Framework::on_activate(GApplication* app, gpointer self_ptr) {
  auto* self = static_cast<Framework*>(self_ptr);
  if (self->impl_->gave_way) return;
  if (self->impl_->window_created) {
    // A second start of the program: hand it to the hook.
    if (self->impl_->on_second_start) self->impl_->on_second_start(*self);
    return;
  }
  self->impl_->window_created = true;
  const Rgb background =
      startup_background(self->impl_->storage ? self->impl_->storage->load().entries : StorageEntries{});
  self->impl_->window =
      new MainWindow(GTK_APPLICATION(app), self->config_, *self->impl_->bridge, *self->events_, self->impl_->session,
                     Impl::automation, background,
                     [self](bool enter) {
                       if (self->impl_->typing) self->impl_->typing->key_pressed(enter);
                     },
                     [self] { self->page_replaced(); },
                     [self] { self->impl_->window = nullptr; });
}

void Framework::on_shutdown(GApplication*, gpointer self_ptr) {
  auto* self = static_cast<Framework*>(self_ptr);
  self->events_->close();
  if (self->impl_->desktop_watcher) {
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), self->impl_.get());
    self->impl_->desktop_watcher.reset();
  }
  // The layout the page saved while closing is on disk before anything else ends.
  if (self->impl_->storage) self->impl_->storage->flush();
  if (self->impl_->scrollback) self->impl_->scrollback->flush();
  if (self->impl_->hook) self->impl_->hook(RunEvent::kExitRequested);
}

void Framework::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<Framework*>(self_ptr);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

// Automation gets the view already on screen instead of a new one, or null when the window is
// gone.
WebKitWebView* Framework::on_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
  MainWindow* w = static_cast<Framework*>(self_ptr)->window("main");
  return w ? w->view() : nullptr;
}

}  // namespace kavro::gtk
