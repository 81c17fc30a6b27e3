/*
 * Builds the table of operations the page can call. A row joins a name, a decoder that fills a
 * plain argument struct, a handler and the thread it runs on. Terminal commands are reached
 * through the single "invoke" row, the rest by their own names. Handlers keep copies of the
 * services they use, and many answer with a failure text when theirs is absent. A handler either
 * returns its result or takes a Responder and may answer later. The rows that start or take back a
 * session work the session manager and the output mailbox together, and there the order of calls
 * matters.
 */
#include "lib/host_operations.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "lib/link_host.h"
#include "lib/startup_trace.h"
#include "pty/event_sink.h"

namespace kavro {
namespace {

using nlohmann::json;

struct Invoke {
  std::string cmd;
  // Optional, so that a command without arguments can be sent by name alone; the "invoke" row then
  // passes an empty object on.
  std::optional<json> args;
};
struct Id {
  std::string id;
};
struct Write {
  std::string id;
  std::string data;
};
struct WriteBinary {
  std::string id;
  std::vector<std::uint8_t> data;
};
struct Resize {
  std::string id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
struct Ack {
  std::string id;
  std::uint64_t gen = 0;
  std::uint64_t chars = 0;
};
struct Path {
  std::string path;
};
struct Drag {
  std::uint16_t button = 0;
  std::optional<double> x;
  std::optional<double> y;
};
struct Fullscreen {
  bool on = false;
};
struct Close {
  std::optional<bool> ask;
};
struct CloseAnswer {
  bool close = false;
};
struct Folder {
  std::string start;
};
struct Url {
  std::string url;
};
struct LinkHost {
  std::string host;
};
struct StorageWrite {
  std::vector<StorageChange> changes;
};
struct TabText {
  std::string id;
  std::string text;
  // A save can carry a checkpoint only when both gen and offset are given; a text that belongs to
  // no running session leaves them out.
  std::optional<std::uint64_t> gen;
  std::optional<std::uint64_t> offset;
};
struct Attach {
  std::string id;
  std::uint64_t gen = 0;
  std::uint64_t offset = 0;
};
struct TabIds {
  std::vector<std::string> keep;
};

// One UTF-8 sequence's length from its first byte; 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char first) {
  if (first < 0x80) return 1;
  // 0xc0 and 0xc1 could only start overlong forms and bytes above 0xf4 would go past U+10FFFF, so
  // they end at 0, as continuation bytes (0x80 to 0xbf) do.
  if (first >= 0xc2 && first <= 0xdf) return 2;
  if (first >= 0xe0 && first <= 0xef) return 3;
  if (first >= 0xf0 && first <= 0xf4) return 4;
  return 0;
}

template <class Args, class Handler>
void add_command(OperationTable& table, const char* name, Runs runs, ArgDecoder<Args> decode, Handler handler) {
  table.add(operation<Args>(name, Reached::kByInvoke, runs, std::move(decode), std::move(handler)));
}

// The page's own operations run on the thread that delivers its calls, unless their row says otherwise; none
// waits there.
template <class Args, class Handler>
void add_operation(OperationTable& table, const char* name, ArgDecoder<Args> decode, Handler handler) {
  table.add(operation<Args>(name, Reached::kByName, Runs::kOnCaller, std::move(decode), std::move(handler)));
}

// A window operation: `act` gets the window (refused while there is none) and the arguments, if any.
template <class Args, class Act>
auto on_window(const std::function<HostWindow*()>& window, Act act) {
  return [window, act](Args args, Responder respond) {
    // Looked up at each call and not when the table is built, so the row works with whatever
    // window exists at that moment.
    HostWindow* w = window ? window() : nullptr;
    if (w == nullptr) return respond(Reply::failure("no window"));
    auto run = [&]() -> decltype(auto) {
      if constexpr (std::is_same_v<Args, NoArgs>) {
        return act(*w);
      } else {
        return act(*w, std::move(args));
      }
    };
    // decltype only asks for the type and does not run the action. It must run once, because run
    // moves the arguments out. An action without a result answers with a plain success, after it
    // has returned.
    if constexpr (std::is_void_v<decltype(run())>) {
      run();
      respond(Reply::success());
    } else {
      respond(detail::to_reply(run()));
    }
  };
}

json shell_offer_json(const pty::ShellOffer& offer) {
  json shells = json::array();
  for (const auto& s : offer.shells) {
    shells.push_back({{"key", s.key}, {"label", s.label}, {"program", s.program}, {"args", json::array()}});
  }
  // A missing login shell is sent as null and not left out, so the page finds the same keys either
  // way.
  return {{"shells", shells}, {"loginShell", offer.login_shell ? json(*offer.login_shell) : json(nullptr)}};
}

json update_offer_json(const UpdateOffer& offer) {
  // Absent texts become null, so an offer has the same five keys whatever the update declares.
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); };
  return {{"version", offer.version},
          {"currentVersion", offer.current_version},
          {"body", text_or_null(offer.notes)},
          {"date", text_or_null(offer.pub_date)},
          {"cannotInstall", text_or_null(offer.cannot_install)}};
}

// Its refusal keeps the storage format's own wording.
Expected<StorageWrite> decode_storage_write(const ArgReader& in) {
  // A missing key is handed on as a JSON null, so the storage decoder judges that case too and the
  // page gets one kind of refusal for it.
  auto changes = decode_storage_changes(in.has("changes") ? *in.any("changes") : json());
  if (!changes) return Error{"invalid storage changes: " + changes.error()};
  return StorageWrite{std::move(*changes)};
}

// Decodes, then cleans, then checks for emptiness. The last check has to follow the cleaning: a
// title of only line breaks decodes well but has nothing left to show. One of the two texts may be
// empty, and send_notice then falls back to the default title or sets no body.
Expected<TerminalNotice> decode_notice(const ArgReader& in) {
  auto decoded = decode_keys(key("id", &TerminalNotice::id), key("title", &TerminalNotice::title),
                             key("body", &TerminalNotice::body))(in);
  if (!decoded) return decoded;
  if (decoded->id.empty() || !pty::is_valid_session_id(decoded->id)) return Error{"invalid terminal id"};
  decoded->title = notice_text(decoded->title, kNoticeTitleLimit);
  // The tags are broken up after the cut, so the characters added for that do not use up the
  // body's limit.
  decoded->body = without_markup_tags(notice_text(decoded->body, kNoticeBodyLimit));
  if (decoded->title.empty() && decoded->body.empty()) return Error{"empty notice"};
  return decoded;
}

void add_commands(OperationTable& t, const HostServices& s) {
  const auto ptys = s.ptys;
  auto decode_spawn = decode_keys(key("id", &pty::SpawnRequest::id), key("gen", &pty::SpawnRequest::gen),
                                  key("program", &pty::SpawnRequest::program), key("args", &pty::SpawnRequest::args),
                                  key("cwd", &pty::SpawnRequest::cwd), key("cols", &pty::SpawnRequest::cols),
                                  key("rows", &pty::SpawnRequest::rows),
                                  key("integration", &pty::SpawnRequest::integration));
  add_command(t, "pty_spawn", Runs::kOnWorker,
              // The page that asks is named as the call arrives: if it is replaced before the worker starts
              // the shell, the shell is not admitted.
              ArgDecoder<pty::SpawnRequest>([ptys, decode_spawn](const ArgReader& in) -> Expected<pty::SpawnRequest> {
                auto r = decode_spawn(in);
                if (r) r->client = ptys->current_client();
                return r;
              }),
              [ptys, output = s.output](pty::SpawnRequest r) {
                // Sizes below 2 are raised and not refused, so a request for 0 by 1 starts a shell
                // of 2 by 2. This holds for the start only; pty_resize passes its numbers on as
                // they come.
                r.cols = std::max<std::uint16_t>(r.cols, 2);
                r.rows = std::max<std::uint16_t>(r.rows, 2);
                if (output) output->open(r.id, r.gen);  // before the shell can print
                startup_mark("shell-asked");
                Status started = ptys->spawn(r);
                if (started) startup_mark("shell-started");
                // Takes back the open above, as no shell will print into it. The generation goes
                // along with the id, so the call names this very start and not just the terminal.
                if (!started && output) output->abandon(r.id, r.gen);
                return started;
              });
  add_command(t, "pty_write", Runs::kOnCaller, decode_keys(key("id", &Write::id), key("data", &Write::data)),
              [ptys, output = s.output](Write a) {
                // The page has come to the key that held output back (app/gtk/typing_during_flood.h).
                if (output) output->release();
                return ptys->write(a.id, a.data);
              });
  add_command(t, "pty_write_binary", Runs::kOnCaller,
              decode_keys(key("id", &WriteBinary::id), key("data", &WriteBinary::data)),
              [ptys](WriteBinary a) { return ptys->write_binary(a.id, a.data); });
  add_command(t, "pty_resize", Runs::kOnWorker,
              decode_keys(key("id", &Resize::id), key("cols", &Resize::cols), key("rows", &Resize::rows)),
              [ptys](Resize a) { return ptys->resize(a.id, a.cols, a.rows); });
  add_command(t, "pty_ack", Runs::kOnCaller,
              decode_keys(key("id", &Ack::id), key("gen", &Ack::gen), key("chars", &Ack::chars)),
              [ptys](Ack a) { return ptys->acknowledge(a.id, a.gen, a.chars); });
  add_command(t, "pty_kill", Runs::kOnCaller, decode_keys(key("id", &Id::id)), [ptys, output = s.output](Id a) {
    ptys->kill(a.id);
    if (output) output->close(a.id);
  });
  // Beside the seven: the sessions a replaced page left, and taking one of them back (docs/bridge.md, A page
  // replaced). Both only look at the session table and the mailbox under their locks.
  add_command(t, "pty_list", Runs::kOnCaller, decode_keys<NoArgs>(), [ptys] {
    // Starts as an array, so that no held sessions reach the page as [] and not as null.
    json held = json::array();
    for (const auto& h : ptys->held()) held.push_back({{"id", h.id}, {"ended", h.ended}});
    return Reply::success(std::move(held));
  });
  add_command(t, "pty_attach", Runs::kOnCaller,
              decode_keys(key("id", &Attach::id), key("gen", &Attach::gen), key("offset", &Attach::offset)),
              [ptys, output = s.output](Attach a) {
                if (output) output->open(a.id, a.gen);  // before the replay is put into it
                auto replay = ptys->attach(a.id, a.gen, a.offset);
                if (!replay) {
                  // As with a failed spawn, the mailbox was opened first and must be given up
                  // again when the session cannot be taken back.
                  if (output) output->abandon(a.id, a.gen);
                  return Reply::failure(replay.error());
                }
                return Reply::success({{"offset", replay->offset}, {"end", replay->end}, {"lost", replay->lost}});
              });
  // Beside the seven: the shell's current directory, or null once that directory has been removed.
  add_command(t, "pty_cwd", Runs::kOnWorker, decode_keys(key("id", &Id::id)), [ptys](Id a) {
    auto cwd = ptys->working_directory(a.id);
    if (!cwd) return Reply::failure(cwd.error());
    // The result has two layers: the outer one says whether the lookup worked, the inner one
    // whether there is a directory to name. A lookup that works and finds none is a success with
    // null, which the page can tell from an error.
    return Reply::success(*cwd ? json(**cwd) : json(nullptr));
  });
  // What the terminal runs in its foreground, other than its shell: closing it asks first. Reads /proc.
  add_command(t, "pty_foreground", Runs::kOnWorker, decode_keys(key("id", &Id::id)), [ptys](Id a) {
    auto program = ptys->foreground_program(a.id);
    if (!program) return Reply::failure(program.error());
    // Null here means that only the shell itself is in the foreground, so it is an answer and not
    // a failure.
    return Reply::success(*program ? json(**program) : json(nullptr));
  });
  // Without HOME the account database answers, which may wait on a network directory.
  add_command(t, "get_home_dir", Runs::kOnWorker, decode_keys<NoArgs>(),
              [fs = s.fs] { return fs.get_home_dir(); });
  add_command(t, "path_exists", Runs::kOnCaller, decode_keys(key("path", &Path::path)),
              [fs = s.fs](Path a) { return fs.path_exists(a.path); });
}

void add_window_operations(OperationTable& t, const HostServices& s) {
  const auto no_args = decode_keys<NoArgs>();
  add_operation(t, "window.minimize", no_args, on_window<NoArgs>(s.window, [](HostWindow& w) { w.minimize(); }));
  add_operation(t, "window.toggleMaximize", no_args,
                on_window<NoArgs>(s.window, [](HostWindow& w) { w.toggle_maximize(); }));
  add_operation(t, "window.isMaximized", no_args,
                on_window<NoArgs>(s.window, [](HostWindow& w) { return w.is_maximized(); }));
  // Written out by hand because on_window answers a void action only after it has run, and this
  // reply has to go out first.
  add_operation(t, "window.close", decode_keys(key("ask", &Close::ask)), [window = s.window](Close a, Responder respond) {
    HostWindow* w = window ? window() : nullptr;
    if (w == nullptr) return respond(Reply::failure("no window"));
    respond(Reply::success());  // before the window starts closing
    // A missing "ask" counts as true, so only an explicit false closes the window without a
    // question.
    w->request_close(a.ask.value_or(true) ? CloseAsking::kMayAsk : CloseAsking::kNever);
  });
  add_operation(t, "window.holdClose", no_args,
                on_window<NoArgs>(s.window, [](HostWindow& w) { w.hold_close(); }));
  add_operation(t, "window.answerClose", decode_keys(key("close", &CloseAnswer::close)),
                on_window<CloseAnswer>(s.window, [](HostWindow& w, CloseAnswer a) { w.answer_close(a.close); }));
  add_operation(t, "window.startDragging",
                decode_keys(key("button", &Drag::button), key("x", &Drag::x), key("y", &Drag::y)),
                on_window<Drag>(s.window, [](HostWindow& w, Drag a) {
                  std::optional<std::pair<double, double>> grab;
                  // A grab point needs both coordinates; with only x or only y the window is told
                  // of none.
                  if (a.x && a.y) grab.emplace(*a.x, *a.y);
                  return w.start_dragging(a.button, grab);
                }));
  add_operation(t, "window.isFullscreen", no_args,
                on_window<NoArgs>(s.window, [](HostWindow& w) { return w.is_fullscreen(); }));
  add_operation(t, "window.setFullscreen", decode_keys(key("on", &Fullscreen::on)),
                on_window<Fullscreen>(s.window, [](HostWindow& w, Fullscreen a) { w.set_fullscreen(a.on); }));
  add_operation(t, "window.setFocus", no_args, on_window<NoArgs>(s.window, [](HostWindow& w) { w.set_focus(); }));
  add_operation(t, "window.show", no_args, on_window<NoArgs>(s.window, [](HostWindow& w) { w.show(); }));
  add_operation(t, "window.beep", no_args, on_window<NoArgs>(s.window, [](HostWindow& w) { w.beep(); }));
}

}  // namespace

nlohmann::json desktop_look_json(const DesktopLook& look) {
  // Stays null unless the desktop asks for dark or light, so the page can tell "no preference"
  // from a wish for light.
  json scheme = nullptr;
  if (look.color_scheme == DesktopColorScheme::kDark) scheme = "dark";
  if (look.color_scheme == DesktopColorScheme::kLight) scheme = "light";
  // The seconds are widened to 64 bits before they are multiplied: 3,000,000 s is 3,000,000,000
  // ms, more than a 32-bit signed integer holds.
  return {{"colorScheme", scheme},
          {"cursorBlink", look.cursor.blinks},
          {"cursorBlinkTimeoutMs", static_cast<std::int64_t>(look.cursor.timeout_seconds) * 1000}};
}

namespace {

void add_application_operations(OperationTable& t, const HostServices& s) {
  const auto no_args = decode_keys<NoArgs>();
  add_operation(t, "dialog.pickFolder", decode_keys(key("start", &Folder::start)),
                [pick = s.pick_folder](Folder a, Responder respond) {
                  if (!pick) return respond(Reply::failure("the dialog service is not available"));
                  // The answer comes from the picker's callback, which may run long after this
                  // handler has returned, so it keeps its own copy of respond. Without a chosen
                  // folder the page gets a success with null.
                  pick(a.start, [respond](std::optional<std::string> folder) {
                    respond(Reply::success(folder ? json(*folder) : json(nullptr)));
                  });
                });
  add_operation(t, "opener.openUrl", decode_keys(key("url", &Url::url)), [open = s.open_url](Url a, Responder respond) {
    if (!open) return respond(Reply::failure("the link opener is not available"));
    open(a.url, [respond](Status st) { respond(detail::to_reply(st)); });
  });
  // Pure work on at most kMaxLinkHostBytes, so the calling thread answers at once.
  add_operation(t, "link.displayHost", decode_keys(key("host", &LinkHost::host)), [](LinkHost a) {
    auto shown = shown_link_host(a.host);
    if (!shown) return Reply::failure(shown.error());
    return Reply::success({{"host", shown->host}, {"warn", shown->warn}});
  });
  add_operation(t, "app.version", no_args, [version = s.version] { return version; });
  // The host name is asked for at each call, while the version above is a copy taken when the
  // table was built.
  add_operation(t, "app.hostname", no_args, [hostname = s.hostname] {
    return hostname ? Reply::success(hostname()) : Reply::failure("the host name is not available");
  });
  add_operation(t, "app.notify", ArgDecoder<TerminalNotice>(decode_notice), [notify = s.notify](TerminalNotice a) {
    if (!notify) return Reply::failure("notifications are not available");
    return detail::to_reply(notify(a));
  });
  add_operation(t, "app.restart", no_args, [restart = s.restart](Responder respond) {
    if (!restart) return respond(Reply::failure("restart is not available"));
    // Answered first, because once the restart has begun a reply might no longer reach the page.
    respond(Reply::success());
    restart();
  });
  // The account's login shell comes from the account database, which may wait: on a worker.
  t.add(operation<NoArgs>("app.shells", Reached::kByName, Runs::kOnWorker, no_args, [shells = s.shells] {
    return shells ? Reply::success(shell_offer_json(shells())) : Reply::failure("no shell list");
  }));
  // fontconfig reads its cache files, GSettings its database: on a worker.
  t.add(operation<NoArgs>("app.monospaceFonts", Reached::kByName, Runs::kOnWorker, no_args, [fonts = s.monospace_fonts] {
    if (!fonts) return Reply::failure("the font list is not available");
    MonospaceFonts found = fonts();
    return Reply::success({{"families", found.families},
                           {"desktop", found.desktop ? json(*found.desktop) : json(nullptr)}});
  }));
  // A D-Bus call to the settings portal and the GSettings database: on a worker.
  t.add(operation<NoArgs>("app.desktopLook", Reached::kByName, Runs::kOnWorker, no_args, [look = s.desktop_look] {
    if (!look) return Reply::failure("the desktop's settings are not available");
    return Reply::success(desktop_look_json(look()));
  }));
  add_operation(t, "storage.load", no_args, [storage = s.storage] {
    if (!storage) return Reply::failure("the storage service is not available");
    InterfaceStorage::Snapshot snapshot = storage->load();
    return Reply::success({{"fresh", snapshot.fresh}, {"entries", snapshot.entries}});
  });
  // Answered once the changes are on disk, from the storage's writer thread.
  add_operation(t, "storage.write", ArgDecoder<StorageWrite>(decode_storage_write),
                [storage = s.storage](StorageWrite a, Responder respond) {
                  if (!storage) return respond(Reply::failure("the storage service is not available"));
                  storage->apply(std::move(a.changes), [respond](Status st) {
                    respond(st ? Reply::success() : Reply::failure("storage write failed: " + st.error()));
                  });
                });
}

// A terminal's saved text, one file per tab id (lib/scrollback_store.h). Saves, removals and the pruning are
// answered from the store's writer thread once they have run; a load reads its file on a worker.
void add_scrollback_operations(OperationTable& t, const HostServices& s) {
  const auto store = s.scrollback;
  // Turns a responder into the status callback the store expects, so that saving, removing and
  // pruning report failures with the same "scrollback: " prefix.
  auto answer = [](Responder respond) {
    return [respond](Status st) { respond(st ? Reply::success() : Reply::failure("scrollback: " + st.error())); };
  };
  // A checkpoint of the current page's session is stamped afresh, so that only its own journal continues it.
  // The session's journal takes the stamp once the text is on disk: its file is rewritten under the new stamp
  // only after the text it continues has landed.
  auto stamps = std::make_shared<std::mt19937_64>(std::random_device{}());
  // The random engine sits behind a shared pointer because the handler's captures are const inside
  // it, and drawing a number changes the engine. Nothing locks it, so this row has to stay on the
  // calling thread: on the worker pool two saves could draw at the same time.
  add_operation(t, "scrollback.save",
                decode_keys(key("id", &TabText::id), key("text", &TabText::text), key("gen", &TabText::gen),
                            key("offset", &TabText::offset)),
                [store, answer, stamps, ptys = s.ptys](TabText a, Responder respond) {
                  if (!store) return respond(Reply::failure("the scrollback service is not available"));
                  std::optional<Checkpoint> checkpoint;
                  // The save gets a stamp only if the page named a generation and an offset, there
                  // is a session manager, the id can name a file and the session accepts a
                  // checkpoint at that offset. If one of these fails, the text is saved all the
                  // same, just without a checkpoint.
                  if (a.gen && a.offset && ptys && scrollback_file_name(a.id) &&
                      ptys->can_checkpoint(a.id, *a.gen, *a.offset)) {
                    // Starting from 0 forces the first draw, and a drawn 0 is thrown away, so a
                    // checkpoint never carries the stamp 0.
                    std::uint64_t stamp = 0;
                    while (stamp == 0) stamp = (*stamps)();
                    checkpoint = Checkpoint{stamp, *a.offset};
                  }
                  auto answered = answer(respond);
                  store->save(
                      a.id, std::move(a.text),
                      [answered, checkpoint, ptys, id = a.id, gen = a.gen.value_or(0)](Status st) {
                        // The journal is told before the page gets its answer, and only if the
                        // text was written. Its own result is dropped, since the answer speaks for
                        // the saved text alone. The 0 that stands in for a missing gen is never
                        // used: without a gen there is no checkpoint.
                        if (st && checkpoint) (void)ptys->checkpoint(id, gen, checkpoint->offset, checkpoint->stamp);
                        answered(st);
                      },
                      checkpoint);
                });
  t.add(operation<Id>("scrollback.load", Reached::kByName, Runs::kOnWorker, decode_keys(key("id", &Id::id)),
                      [store](Id a) {
                        if (!store) return Reply::failure("the scrollback service is not available");
                        auto saved = store->load(a.id);
                        if (!saved) return Reply::failure("scrollback: " + saved.error());
                        // No saved text under this id is a normal case, so it is a success with
                        // null; only a failed load gives an error.
                        if (!*saved) return Reply::success(json(nullptr));
                        // The loaded record is local to this call, so its text and journal, which
                        // can be long, are moved into the reply.
                        return Reply::success({{"savedAt", (*saved)->saved_at_ms},
                                               {"text", std::move((*saved)->text)},
                                               {"journal", std::move((*saved)->journal)},
                                               {"lost", (*saved)->lost}});
                      }));
  add_operation(t, "scrollback.remove", decode_keys(key("id", &Id::id)), [store, answer](Id a, Responder respond) {
    if (!store) return respond(Reply::failure("the scrollback service is not available"));
    store->remove(a.id, answer(respond));
  });
  add_operation(t, "scrollback.keepOnly", decode_keys(key("keep", &TabIds::keep)),
                [store, answer](TabIds a, Responder respond) {
                  if (!store) return respond(Reply::failure("the scrollback service is not available"));
                  store->keep_only(a.keep, answer(respond));
                });
}

// Both wait on the network and the package tool: on a worker. Error texts reach the page as they are.
void add_update_operations(OperationTable& t, const HostServices& s) {
  const auto no_args = decode_keys<NoArgs>();
  t.add(operation<NoArgs>("update.check", Reached::kByName, Runs::kOnWorker, no_args, [check = s.updates.check] {
    if (!check) return Reply::failure("the update service is not available");
    auto offer = check();
    if (!offer) return Reply::failure(offer.error());
    // No newer version is reported as null, apart from a failed check, which was answered above
    // with its own text.
    return Reply::success(*offer ? update_offer_json(**offer) : json(nullptr));
  }));
  t.add(operation<NoArgs>("update.downloadAndInstall", Reached::kByName, Runs::kOnWorker, no_args,
                          [install = s.updates.download_and_install] {
                            if (!install) return Reply::failure("the update service is not available");
                            return detail::to_reply(install());
                          }));
}

}  // namespace

// Cleans a text for display, one UTF-8 sequence at a time. A run of blanks is only remembered in
// `space` and written as one space when a visible character follows, so blanks at either end
// vanish: " a\n\tb " becomes "a b". The limit counts code points and not bytes. If visible text
// remains once the limit is reached, the result ends in an ellipsis.
std::string notice_text(const std::string& text, std::size_t limit) {
  std::string out;
  std::size_t chars = 0;
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto first = static_cast<unsigned char>(text[i]);
    std::size_t n = sequence_length(first);
    bool valid = n > 0 && i + n <= text.size();
    // The length check above comes first and the loop stops once valid is false, so no byte past
    // the end of the text is read.
    for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    // C0, DEL and C1 controls, and malformed bytes, read as a space.
    const bool c1 = n == 2 && valid && first == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
    const bool blank = !valid || first < 0x20 || first == 0x7f || first == ' ' || c1;
    // A malformed sequence is passed over by one byte only, so what follows it is not lost: in e2
    // 41 the first byte reads as a blank and the second is still "A". It also keeps the loop
    // moving where n is 0.
    const std::size_t step = valid ? n : 1;
    if (blank) {
      space = !out.empty();
    } else {
      // A waiting space counts as well. With a limit of 5, "abcd ef" stops at "e", as 4 + 1
      // reaches 5, and gives "abcd…" with no space before the ellipsis. The ellipsis itself is not
      // counted: "abcdef" gives "abcde…", six characters.
      if (chars + (space ? 1 : 0) >= limit) {
        out += "\u2026";
        return out;
      }
      if (space) {
        out += ' ';
        ++chars;
        space = false;
      }
      out.append(text, i, step);
      ++chars;
    }
    i += step;
  }
  return out;
}

// Puts an invisible word joiner (U+2060) after each "<", so "<b>" no longer reads as a tag where a
// desktop interprets markup in the body, yet looks the same. Going byte by byte is fine, because
// "<" never occurs inside a longer UTF-8 sequence. Each one adds three bytes to the text.
std::string without_markup_tags(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '<') out += "\u2060";
  }
  return out;
}

std::shared_ptr<const OperationTable> host_operations(HostServices services, std::shared_ptr<WorkerPool> pool) {
  auto table = std::make_shared<OperationTable>(std::move(pool));
  add_commands(*table, services);
  // A plain pointer, since a shared one held by a row would make the table own itself, and it
  // would never be freed.
  const OperationTable* commands = table.get();  // the row lives in the table it reaches
  add_operation(*table, "invoke", decode_keys(key("cmd", &Invoke::cmd), key("args", &Invoke::args)),
                [commands](Invoke a, Responder respond) {
                  // False means that no command has this name and nobody has answered, so the
                  // failure is sent here. After true the answer is the command's own business, and
                  // a second one must not be sent.
                  if (!commands->call_command(a.cmd, a.args.value_or(json::object()), respond)) {
                    respond(Reply::failure("unknown command: " + a.cmd));
                  }
                });
  add_window_operations(*table, services);
  add_application_operations(*table, services);
  add_update_operations(*table, services);
  add_scrollback_operations(*table, services);
  return table;
}

}  // namespace kavro
