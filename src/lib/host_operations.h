#pragma once
// The one table of what the page may call (docs/bridge.md): the program's commands, pty_ack and pty_cwd, reached
// through `invoke`, and the window, dialog, opener, link, application, storage and scrollback operations.
// Adding an operation is one row here and its handler; its thread and its argument decoding are part of the
// row. The page's copies of this list (docs/bridge.md's table, bridge.js, the interface's contract) are held
// to it by tests.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/fs_commands.h"
#include "lib/interface_storage.h"
#include "lib/operations.h"
#include "lib/output_mailbox.h"
#include "lib/scrollback_store.h"
#include "lib/window_close.h"
#include "lib/worker_pool.h"
#include "pty/pty_manager.h"
#include "pty/shell_policy.h"
#include "util/expected.h"

namespace kavro {

// The main window as its operations see it.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() const = 0;
  // Lets the page save and run its unload handlers, then closes; a close the user asked for may be held by
  // the page while it asks (lib/window_close.h).
  virtual void request_close(CloseAsking asking) = 0;
  // The page holds the close it is being told of; its answer follows.
  virtual void hold_close() = 0;
  virtual void answer_close(bool close) = 0;
  // `grab` is the point of the window that stays under the pointer; without it, where the pointer is now.
  virtual Status start_dragging(int button, std::optional<std::pair<double, double>> grab) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_focus() = 0;
  virtual void show() = 0;
  // The desktop's bell (its sound, or whatever the desktop's settings make of it).
  virtual void beep() = 0;
};

// An update the update service offers, as the page sees it (docs/updates.md).
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::string> cannot_install;  // why this copy cannot install it
};

// The update service behind `update.check` and `update.downloadAndInstall`. Both block (network, package
// tool), so their rows run on a worker. The service keeps the offer: the page never hands it a URL or a
// signature.
struct HostUpdates {
  std::function<Expected<std::optional<UpdateOffer>>()> check;  // nullopt: no newer release
  std::function<Status()> download_and_install;                 // returns once the package tool has finished
};

// The monospace families installed, and the desktop's own monospace family when it names one.
struct MonospaceFonts {
  std::vector<std::string> families;
  std::optional<std::string> desktop;
};

// The desktop's dark or light preference; kNone where it states none or cannot be read.
enum class DesktopColorScheme { kNone, kDark, kLight };

struct CursorBlinking {
  bool blinks = true;
  int timeout_seconds = 10;  // blinking stops after this long without input (GTK's default)
};

// What the desktop says about the look of text (app.desktopLook, the event desktop-look-changed).
struct DesktopLook {
  DesktopColorScheme color_scheme = DesktopColorScheme::kNone;
  CursorBlinking cursor;
};

nlohmann::json desktop_look_json(const DesktopLook& look);

// A desktop notification the page asks for about one terminal; plain text, already capped.
struct TerminalNotice {
  std::string id;  // the terminal's session id: a click on the notification shows it
  std::string title;
  std::string body;
};

// Longest title and body a notice keeps, in characters.
inline constexpr std::size_t kNoticeTitleLimit = 80;
inline constexpr std::size_t kNoticeBodyLimit = 200;

// A notice's text as plain text: controls become spaces, runs of space one, cut at a whole character.
std::string notice_text(const std::string& text, std::size_t limit);

// A notice's body as a notification server that reads markup cannot take for a tag, and one that does not
// shows as it was: each `<` is followed by an invisible WORD JOINER (U+2060). Escaping would be wrong where
// the server shows text as it is (through the portal, org.gtk.Notifications, or a server without
// `body-markup`: "&lt;" would show), and GLib does not say which of them gets it. `&` and `>` alone make no
// tag; an entity only ever becomes a character.
std::string without_markup_tags(const std::string& text);

// What the operations reach. An absent service makes its operations fail with a text that says so.
struct HostServices {
  std::shared_ptr<pty::PtyManager> ptys;
  // Where the page pulls sessions' output: a spawn opens the session's stream, a kill closes it.
  std::shared_ptr<OutputMailbox> output;
  FsCommands fs;
  std::string version;
  std::function<std::string()> hostname;
  std::function<HostWindow*()> window;
  std::function<void(const std::string& start, std::function<void(std::optional<std::string>)> done)> pick_folder;
  std::function<void(const std::string& url, std::function<void(Status)> done)> open_url;
  std::function<void()> restart;
  std::function<pty::ShellOffer()> shells;
  std::function<MonospaceFonts()> monospace_fonts;
  std::function<DesktopLook()> desktop_look;
  std::shared_ptr<InterfaceStorage> storage;
  std::shared_ptr<ScrollbackStore> scrollback;
  HostUpdates updates;
  std::function<Status(const TerminalNotice&)> notify;
};

std::shared_ptr<const OperationTable> host_operations(HostServices services, std::shared_ptr<WorkerPool> pool);

}  // namespace kavro
