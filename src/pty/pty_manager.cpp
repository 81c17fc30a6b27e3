#include "pty/pty_manager.h"

#include <unistd.h>

#include <atomic>

#include "platform/containment.h"
#include "pty/session_threads.h"
#include "pty/shell_policy.h"

namespace kavro::pty {

void write_stderr_line(const std::string& line) {
  std::string out = line + "\n";
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string translate_input(const std::string& data) {
  if (data.size() == 3 && data[0] == '\x1b' && data[1] == 'O' &&
      std::string_view("ABCDHF").find(data[2]) != std::string_view::npos) {
    return std::string{'\x1b', '[', data[2]};
  }
  return data;
}

PtyManager::PtyManager(std::shared_ptr<EventSink> events, std::shared_ptr<platform::PtySystem> pty_system,
                       platform::FileProbe probe, Diagnostics diagnostics)
    : events_(std::move(events)),
      pty_system_(std::move(pty_system)),
      probe_(std::move(probe)),
      diagnostics_(std::move(diagnostics)) {}

Status PtyManager::spawn(const SpawnRequest& r) {
  // An id that cannot form an event name would start a shell whose output could never be delivered.
  const std::string output_event = "pty-output-" + r.id;
  const std::string exit_event = "pty-exit-" + r.id;
  if (!is_valid_event_name(output_event)) {
    return Error{"invalid pty id: " + r.id + " (letters, digits, -, /, : and _ only)"};
  }

  auto shell = check_shell(r.program, r.args, probe_);
  if (!shell) return Error{shell.error()};
  if (auto cwd = check_working_directory(r.cwd, probe_); !cwd) return cwd;

  auto pair = pty_system_->open_pair(platform::PtySize{r.rows, r.cols});
  if (!pair) return Error{pair.error()};

  platform::CommandBuilder cmd;
  cmd.program = r.program;
  cmd.args = r.args;
  if (!r.cwd.empty()) cmd.cwd = r.cwd;
  cmd.env_remove = withheld_;
  cmd.env_remove.push_back("NO_COLOR");
  cmd.env_set = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"FORCE_COLOR", "3"}};
  if (*shell == "wsl.exe") cmd.env_set["WSLENV"] = "TERM/u:COLORTERM/u:FORCE_COLOR/u";

  auto child = pair->slave->spawn_command(cmd);
  if (!child) return Error{child.error()};
  std::unique_ptr<platform::ChildKiller> killer = (*child)->clone_killer();

  std::unique_ptr<platform::Containment> job;
  if (auto handle = (*child)->process_handle()) {
    auto contained = platform::contain_process(std::move(handle));
    if (contained.failure) {
      diagnostics_("pty: " + contained.failure->step + " failed (" + contained.failure->os_error +
                   "); tab close will not kill child processes");
    } else {
      job = std::move(contained.containment);
    }
  }

  auto abandon = [&](const std::string& error) -> Status {
    (void)killer->kill();
    job.reset();
    return Error{error};
  };
  auto reader = pair->master->try_clone_reader();
  if (!reader) return abandon(reader.error());
  auto writer = pair->master->take_writer();
  if (!writer) return abandon(writer.error());

  auto input = std::make_shared<InputQueue>();
  auto writer_done = std::make_shared<DoneSignal>();
  bool writer_started = threads_->start(
      "kavro-pty-wr", [ctx = WriterContext{r.id, std::move(*writer), input, writer_done, diagnostics_}]() mutable {
        run_writer(std::move(ctx));
      });
  if (!writer_started) return abandon("failed to start the writer thread");

  auto output_bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto flow = std::make_shared<FlowControl>();
  auto master = std::make_shared<LockedMaster>();
  master->pty = std::move(pair->master);

  auto session = std::make_unique<PtySession>();
  session->job = std::move(job);
  session->writer_done = writer_done;
  session->input = input;
  session->killer = std::move(killer);
  session->master = std::move(master);
  session->gen = r.gen;
  session->flow = flow;

  if (!table_->insert_if_absent(r.id, session)) {
    (void)session->killer->kill();
    teardown(std::move(session));
    return Error{"pty " + r.id + " already exists"};
  }

  // Undo a registered session whose threads could not all be started.
  auto unregister = [&](const std::string& error) -> Status {
    if (auto s = table_->remove_if_generation(r.id, r.gen)) {
      (void)s->killer->kill();
      teardown(std::move(s));
    }
    return Error{error};
  };
  bool watcher_started =
      threads_->start("kavro-pty-exit", [ctx = ExitWatchContext{table_, r.id, r.gen, std::move(*child),
                                                                output_bytes, flow}]() mutable {
        run_exit_watcher(std::move(ctx));
      });
  if (!watcher_started) return unregister("failed to start the exit watcher thread");

  bool reader_started = threads_->start(
      "kavro-pty-read", [ctx = ReaderContext{events_, output_event, exit_event, r.id, std::move(*reader),
                                             output_bytes, table_, r.gen, flow}]() mutable {
        run_reader(std::move(ctx));
      });
  if (!reader_started) return unregister("failed to start the reader thread");

  pair->slave.reset();
  return ok_status();
}

Status PtyManager::queue_input(const std::string& id, std::string bytes) {
  std::shared_ptr<InputQueue> input = table_->input_of(id);
  if (!input) return Error{"no such pty"};
  if (!input->send(std::move(bytes))) return Error{"pty closed"};
  return ok_status();
}

Status PtyManager::write(const std::string& id, const std::string& data) {
  return queue_input(id, translate_input(data));
}

Status PtyManager::write_binary(const std::string& id, const std::vector<std::uint8_t>& data) {
  return queue_input(id, std::string(data.begin(), data.end()));
}

Status PtyManager::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  auto weak = table_->master_of(id);
  if (!weak) return Error{"no such pty"};
  auto master = weak->lock();
  if (!master) return ok_status();  // torn down meanwhile
  std::lock_guard lock(master->mu);
  return master->pty->resize(platform::PtySize{std::max<std::uint16_t>(rows, 2), std::max<std::uint16_t>(cols, 2)});
}

Status PtyManager::acknowledge(const std::string& id, std::uint64_t gen, std::uint64_t units) {
  auto flow = table_->flow_of(id, gen);
  if (!flow) return table_->input_of(id) ? ok_status() : Status(Error{"no such pty"});
  flow->acknowledged(units);
  return ok_status();
}

void PtyManager::kill(const std::string& id) {
  auto session = table_->remove(id);
  if (!session) return;
  threads_->start("kavro-pty-kill", [s = std::move(session)]() mutable {
    (void)s->killer->kill();
    teardown(std::move(s));
  });
}

void PtyManager::kill_all() {
  auto sessions = table_->take_all();
  if (sessions.empty()) return;
  for (auto& s : sessions) (void)s->killer->kill();
  threads_->start("kavro-pty-down", [all = std::move(sessions)]() mutable {
    for (auto& s : all) teardown(std::move(s));
  });
}

std::unique_ptr<PtySession> PtyManager::remove_if_generation(const std::string& id, std::uint64_t gen) {
  return table_->remove_if_generation(id, gen);
}

}  // namespace kavro::pty
