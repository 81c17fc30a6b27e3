#include "app/app.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/config.h"
#include "lib/fs_commands.h"
#include "lib/host_operations.h"
#include "lib/pty_events.h"
#include "lib/startup_trace.h"
#include "platform/account.h"
#include "platform/environment.h"
#include "platform/file_probe.h"
#include "app/gtk/desktop_fonts.h"
#include "app/gtk/framework.h"
#include "app/gtk/main_window.h"
#include "app/gtk/rendering.h"
#include "platform/pseudo_terminal.h"
#include "platform/process_info.h"
#include "platform/self_exe.h"
#include "pty/pty_manager.h"
#include "pty/shell_policy.h"
#include "updates/app_settings.h"
#include "updates/host_updates.h"

namespace kavro {
namespace {

// The running copy is asked to come forward; each request is sent whatever became of the one before.
void bring_forward(gtk::Framework& framework) {
  gtk::MainWindow* window = framework.window("main");
  if (window == nullptr) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

// The catalogue shells on this machine's PATH, and which of them is the account's login shell.
pty::ShellOffer shells_here() {
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nothing sets variables now
  return pty::offered_shells(path ? path : "/usr/bin:/bin", platform::login_shell(),
                             platform::real_file_probe());
}

}  // namespace

int run(int /*argc*/, char** argv) {
  startup_mark("main");
  // The environment as the program was started with it, before the rendering choice or GTK change anything:
  // what shells start from, and what a restart starts with (the desktop's marks of this launch aside).
  const platform::Environment started_with = platform::current_environment();
  const AppConfig& config = app_config();
  gtk::choose_rendering();

  gtk::Framework framework(config);
  framework.when_second_start(bring_forward);

  auto ptys = std::make_shared<pty::PtyManager>(std::make_shared<PtyEvents>(framework.output_mailbox()),
                                                platform::native_pty_system(), platform::real_file_probe());
  ptys->set_base_environment(started_with);
  auto pool = std::make_shared<WorkerPool>(4);
  HostServices services;
  services.ptys = ptys;
  services.output = framework.output_mailbox();
  services.fs = native_fs_commands();
  services.version = config.version;
  services.hostname = platform::host_name;
  services.shells = shells_here;
  services.monospace_fonts = [] { return MonospaceFonts{gtk::monospace_families(), gtk::desktop_monospace_family()}; };
  // Asked only when the page checks; it keeps what it offered for the installation. At exit a request in
  // flight gives up, so the worker the exit waits for is free at once.
  auto updates_stop = std::make_shared<std::atomic<bool>>(false);
  updates::UpdateSettings update_settings = updates::update_settings_for(config);
  update_settings.stop = updates_stop;
  services.updates = updates::host_updates(std::make_shared<updates::UpdateService>(std::move(update_settings)));
  // The shell the interface will open first starts while the window and the web view come up; only in the
  // copy that runs, not in one that hands over to it.
  framework.when_primary([pool, ptys, fs = services.fs] {
    pool->post([ptys, fs] {
      const auto offer = shells_here();
      if (const pty::CatalogueShell* first = pty::default_shell(offer)) ptys->prepare(first->program, {}, fs.get_home_dir());
    });
  });
  // A reloaded page, or one whose web process died: the old page's shells are held for the new one to take back.
  framework.when_page_replaced([ptys] { ptys->new_client(); });
  framework.serve(std::move(services), pool);

  if (Status built = framework.build(); !built) {
    std::fprintf(stderr, "kavro-terminal: building the application failed: %s\n", built.error().c_str());
    return 1;
  }

  int code = framework.run([ptys, updates_stop](gtk::RunEvent event) {
    if (event != gtk::RunEvent::kExitRequested) return;
    updates_stop->store(true);
    ptys->kill_all();
  });

  // Windows closes the job objects with the process; here the teardown thread finishes the same work, so no
  // shell or job outlives the window.
  ptys->wait_for_threads(std::chrono::seconds(3));

  if (framework.restart_requested()) {
    auto env = platform::without_variables(started_with, pty::desktop_launch_markers());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(platform::restart_program_path().c_str(), argv, envp.data());
    std::perror("kavro-terminal: restart failed");
  }
  return code;
}

}  // namespace kavro
