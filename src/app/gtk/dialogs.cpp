/*
 * Shows the folder chooser and hands URLs to the desktop's default handler, with the answer
 * delivered through `done`. Each function moves `done` into a heap request that travels through
 * GTK or GIO as the callback's user data. The callback takes it back into a unique_ptr, so the
 * request is freed once `done` has run. A refused URL is answered before open_url returns; a
 * launched one is answered later from the main loop.
 */
#include "app/gtk/dialogs.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "lib/web_rules.h"

namespace kavro::gtk {
namespace {

struct PickRequest {
  std::function<void(std::optional<std::string>)> done;
};

void on_pick_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<PickRequest> req(static_cast<PickRequest*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    // A chosen location without a local path gives null here, so `folder` stays empty and the
    // caller sees the same answer as after a cancel.
    g_autofree char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    if (path != nullptr) folder = std::string(path);
  }
  gtk_native_dialog_destroy(dialog);
  // Destroying the dialog drops only the toolkit's own hold on it; the reference from
  // gtk_file_chooser_native_new in pick_folder is given back here.
  g_object_unref(dialog);
  req->done(folder);
}

struct OpenRequest {
  std::function<void(Status)> done;
};

void on_opened(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenRequest> req(static_cast<OpenRequest*>(data));
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    req->done(ok_status());
  } else {
    req->done(Error{error != nullptr ? error->message : "the URL could not be opened"});
  }
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& start, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Choose a folder", parent,
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // A start folder that has since been removed, or that names a file, is passed over, and the
  // chooser picks its own starting place.
  if (!start.empty() && g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
    g_autoptr(GFile) folder = g_file_new_for_path(start.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder, nullptr);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), new PickRequest{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_url(const std::string& url, std::function<void(Status)> done) {
  // The check sees the URL as the caller gave it, before url_to_open turns it into the form that
  // is launched.
  if (!url_may_be_opened(url)) return done(Error{"url not allowed: " + url});
  const std::string opened = url_to_open(url);
#ifdef KAVRO_AUTOMATION
  // The full-stack tests read what would have been opened from this file instead of starting a browser.
  if (const char* log = std::getenv("KAVRO_TEST_OPENER_LOG"); log != nullptr && *log != '\0') {
    std::ofstream out(log, std::ios::app);
    out << opened << '\n';
    return done(out.good() ? ok_status() : Status(Error{"the opener's record could not be written"}));
  }
#endif
  g_app_info_launch_default_for_uri_async(opened.c_str(), nullptr, nullptr, on_opened, new OpenRequest{std::move(done)});
}

}  // namespace kavro::gtk
