#include "pty/pty_manager.h"

#include <unistd.h>

#include "platform/containment.h"
#include "platform/process_info.h"
#include "platform/environment.h"
#include "pty/session_end.h"
#include "pty/session_threads.h"
#include "pty/shell_integration.h"
#include "pty/shell_policy.h"

namespace kavro::pty {

void write_stderr_line(const std::string& line) {
  std::string out = line + "\n";
  const char* p = out.data();
  std::size_t left = out.size();
  // write may take only part of the line, so p and left move on by the count it took. An
  // interrupted call is repeated; any other error, or a result of zero, drops the rest.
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

PtyManager::PtyManager(std::shared_ptr<EventSink> events, std::shared_ptr<platform::PtySystem> pty_system,
                       platform::FileProbe probe, Diagnostics diagnostics)
    : table_(std::make_shared<SessionTable>(std::move(events))),
      pty_system_(std::move(pty_system)),
      probe_(std::move(probe)),
      diagnostics_(std::move(diagnostics)) {}

Status PtyManager::spawn(const SpawnRequest& r) {
  // An id that cannot form an event name would start a shell whose output could never be delivered.
  if (!is_valid_session_id(r.id)) {
    return Error{"invalid pty id: " + r.id + " (letters, digits, -, /, : and _ only)"};
  }
  auto shell = check_shell(r.program, r.args, probe_);
  if (!shell) return Error{shell.error()};
  if (auto cwd = check_working_directory(r.cwd, probe_); !cwd) return cwd;

  if (auto prepared = take_prepared(r)) {
    if (Status sized = prepared->pair.master->resize(platform::PtySize{r.rows, r.cols}); sized) {
      return register_session(r, std::move(*prepared));
    }
    discard(std::move(prepared));
  }
  auto started = start_shell(r.program, r.args, r.cwd, platform::PtySize{r.rows, r.cols}, *shell,
                             r.integration.value_or(true));
  if (!started) return Error{started.error()};
  return register_session(r, std::move(*started));
}

Expected<StartedShell> PtyManager::start_shell(const std::string& program, const std::vector<std::string>& args,
                                               const std::string& cwd, platform::PtySize size,
                                               const std::string& shell_name, bool integration) {
  auto pair = pty_system_->open_pair(size);
  if (!pair) return Error{pair.error()};

  platform::CommandBuilder cmd;
  cmd.base_environment = base_environment_;
  // A bare name is found as the offered shells were: absolute PATH entries only.
  const auto env = base_environment_ ? *base_environment_ : platform::current_environment();
  auto executable = locate_shell(program, env, probe_);
  if (!executable) return Error{"failed to start " + program + ": not found on PATH"};
  cmd.program = *executable;
  cmd.arg0 = program;
  cmd.args = args;
  if (!cwd.empty()) cmd.cwd = cwd;
  cmd.env_remove = variables_withheld_from_shells();
  cmd.env_set = shell_environment(shell_name);
  // The arguments were checked as the user gave them; the integration's own come from us alone.
  if (auto integrated = integration ? edition_integrated_launch(shell_name, args, env) : std::nullopt) {
    cmd.args = std::move(integrated->args);
    for (auto& [name, value] : integrated->env_set) cmd.env_set[name] = std::move(value);
  }

  auto child = pair->slave->spawn_command(cmd);
  if (!child) return Error{child.error()};

  StartedShell started;
  started.killer = (*child)->clone_killer();
  if (auto handle = (*child)->process_handle()) {
    auto contained = platform::contain_process(std::move(handle));
    if (contained.failure) {
      diagnostics_("pty: " + contained.failure->step + " failed (" + contained.failure->os_error +
                   "); tab close will not kill child processes");
    } else {
      started.job = std::move(contained.containment);
    }
  }
  started.pair = std::move(*pair);
  started.child = std::move(*child);
  started.program = program;
  started.args = args;
  started.cwd = cwd;
  started.integration = integration;
  return started;
}

Status PtyManager::register_session(const SpawnRequest& r, StartedShell started) {
  auto abandon = [&](const std::string& error) -> Status {
    end_session_processes(*started.killer, started.job.get());
    started.job.reset();
    return Error{error};
  };
  auto reader = started.pair.master->try_clone_reader();
  if (!reader) return abandon(reader.error());
  auto writer = started.pair.master->take_writer();
  if (!writer) return abandon(writer.error());

  auto input = std::make_shared<InputQueue>();
  auto writer_done = std::make_shared<DoneSignal>();
  bool writer_started = threads_->start(
      "kavro-pty-wr", [ctx = WriterContext{r.id, std::move(*writer), input, writer_done, diagnostics_}]() mutable {
        run_writer(std::move(ctx));
      });
  if (!writer_started) return abandon("failed to start the writer thread");

  auto session = std::make_shared<PtySession>();
  session->gen = r.gen;
  session->input = input;
  session->master = std::make_shared<LockedMaster>();
  session->master->pty = std::move(started.pair.master);
  session->flow = std::make_shared<FlowControl>();
  session->process = started.child->process_handle();
  session->end = std::make_shared<SessionEnd>(std::move(started.child));
  session->job = std::move(started.job);
  session->killer = std::move(started.killer);
  session->writer_done = writer_done;
  session->stream = std::make_shared<SessionStream>(r.id, r.gen, table_->sink(), session->flow, journal_bound_);
  if (journal_changed_) session->stream->set_journal_listener([changed = journal_changed_, id = r.id] { changed(id); });

  // Until its exit watcher runs, a session that cannot go on is ended here.
  auto end_here = [&](const std::string& error) -> Status {
    end_session_processes(*session->killer, session->job.get());
    teardown(*session);
    return Error{error};
  };
  std::shared_ptr<PtySession> replaced;
  const auto admission = table_->admit(r.id, session, r.client, &replaced);
  if (replaced) replaced->end->request();
  switch (admission) {
    case SessionTable::Admission::kAdmitted:
      break;
    case SessionTable::Admission::kIdTaken:
      return end_here("pty " + r.id + " already exists");
    case SessionTable::Admission::kClientGone:
      return end_here("pty " + r.id + ": the page that asked for it is gone");
    case SessionTable::Admission::kClosed:
      return end_here("pty " + r.id + ": the application is exiting");
  }
  std::shared_ptr<EventSink> events = session->stream;
  bool watcher_started = threads_->start(
      "kavro-pty-exit", [ctx = SessionEndContext{table_, r.id, r.gen, events, session}]() mutable {
        run_session_end(std::move(ctx));
      });
  if (!watcher_started) {
    table_->remove_session(r.id, session.get());
    return end_here("failed to start the exit watcher thread");
  }

  bool reader_started = threads_->start(
      "kavro-pty-read",
      [ctx = ReaderContext{events, r.id, r.gen, std::move(*reader), session->end, session->flow}]() mutable {
        run_reader(std::move(ctx));
      });
  if (!reader_started) {
    session->end->stream_ended();  // no stream: the watcher ends the session
    return Error{"failed to start the reader thread"};
  }

  started.pair.slave.reset();
  return ok_status();
}

void PtyManager::prepare(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  {
    std::lock_guard lock(prepared_->mu);
    if (prepared_->closed) return;
  }
  auto shell = check_shell(program, args, probe_);
  if (!shell || !check_working_directory(cwd, probe_)) return;
  auto started = start_shell(program, args, cwd, platform::PtySize{24, 80}, *shell, true);
  if (!started) return;
  auto prepared = std::make_unique<StartedShell>(std::move(*started));
  {
    std::lock_guard lock(prepared_->mu);
    if (prepared_->shell || prepared_->closed) return discard(std::move(prepared));
    prepared_->shell = std::move(prepared);
    prepared_->gone = false;
  }
  // Not taken in time (the interface opened other shells, or none): it goes.
  threads_->start("kavro-pty-prep", [slot = prepared_] {
    std::unique_lock lock(slot->mu);
    slot->cv.wait_for(lock, kPreparedShellLifetime, [&] { return slot->gone; });
    auto expired = std::move(slot->shell);
    lock.unlock();
    if (expired) discard(std::move(expired));
  });
}

std::unique_ptr<StartedShell> PtyManager::take_prepared(const SpawnRequest& r) {
  std::unique_ptr<StartedShell> taken;
  {
    std::lock_guard lock(prepared_->mu);
    if (!prepared_->shell) return nullptr;
    taken = std::move(prepared_->shell);
    prepared_->gone = true;
  }
  prepared_->cv.notify_all();
  // Only the very shell the interface asks for, in the same place, still running.
  bool same = taken->program == r.program && taken->args == r.args && (r.cwd.empty() || r.cwd == taken->cwd) &&
              taken->integration == r.integration.value_or(true);
  if (same && !taken->child->has_exited()) return taken;
  discard(std::move(taken));
  return nullptr;
}

void PtyManager::discard(std::unique_ptr<StartedShell> prepared) {
  // Needs a non-null shell. The processes are ended first, while job still exists.
  end_session_processes(*prepared->killer, prepared->job.get());
  prepared->job.reset();
}

Status PtyManager::queue_input(const std::string& id, std::string bytes) {
  std::shared_ptr<InputQueue> input = table_->input_of(id);
  if (!input) return Error{"no such pty"};
  if (!input->send(std::move(bytes))) return Error{"pty closed"};
  return ok_status();
}

// Keys go as the terminal encoded them: ESC O A is what a program asked for with application cursor keys.
Status PtyManager::write(const std::string& id, const std::string& data) {
  return queue_input(id, data);
}

Status PtyManager::write_binary(const std::string& id, const std::vector<std::uint8_t>& data) {
  return queue_input(id, std::string(data.begin(), data.end()));
}

Status PtyManager::resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  auto weak = table_->master_of(id);
  if (!weak) return Error{"no such pty"};
  auto master = weak->lock();
  if (!master) return ok_status();  // torn down meanwhile
  // The reference taken above keeps the master alive until this resize is done, even if teardown
  // drops the session's own meanwhile.
  std::lock_guard lock(master->mu);
  // Both sides are raised to at least 2: cols 0 and rows 1 become 2 by 2. PtySize takes rows
  // first, the reverse of this method's parameters.
  return master->pty->resize(platform::PtySize{std::max<std::uint16_t>(rows, 2), std::max<std::uint16_t>(cols, 2)});
}

Status PtyManager::acknowledge(const std::string& id, std::uint64_t gen, std::uint64_t units) {
  auto flow = table_->flow_of(id, gen);
  // No flow means an unknown id or another generation. The second lookup tells them apart, so a
  // late acknowledgement for a replaced shell succeeds without effect.
  if (!flow) return table_->input_of(id) ? ok_status() : Status(Error{"no such pty"});
  flow->acknowledged(units);
  return ok_status();
}

Expected<std::optional<std::string>> PtyManager::working_directory(const std::string& id) {
  auto process = table_->process_of(id);
  if (!process) return Error{"no such pty"};
  return platform::current_directory(*process);
}

Expected<std::optional<std::string>> PtyManager::foreground_program(const std::string& id) {
  auto weak = table_->master_of(id);
  if (!weak) return Error{"no such pty"};
  auto process = table_->process_of(id);
  std::optional<std::int64_t> group;
  {
    auto master = weak->lock();
    if (!master) return std::optional<std::string>{};  // torn down meanwhile
    std::lock_guard lock(master->mu);
    group = master->pty->foreground_process_group();
  }
  if (!group || !process || *group == process->id()) return std::optional<std::string>{};
  // A program that ended since is no reason to ask.
  auto name = platform::process_name(*group);
  if (!name) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*name)};
}

void PtyManager::typing(std::chrono::milliseconds how_long) {
  const auto until = FlowControl::Clock::now() + how_long;
  for (auto& flow : table_->flows()) flow->typing_until(until);
}

void PtyManager::typing_ended() {
  for (auto& flow : table_->flows()) flow->typing_ended();
}

void PtyManager::kill(const std::string& id) {
  // Only the call that actually removes the entry requests the end; a second kill of the same id
  // does nothing.
  if (auto session = table_->remove(id)) session->end->request();
}

void PtyManager::new_client() {
  for (auto& stream : table_->begin_client()) stream->hold();
  const std::uint64_t client = table_->current_client();
  {
    std::lock_guard lock(grace_->mu);
    if (grace_->closed) return;
    grace_->client = client;
  }
  grace_->cv.notify_all();
  // What the new page does not take back within the grace period ends, unless yet another page came.
  threads_->start("kavro-pty-hold", [slot = grace_, table = table_, client, grace = hold_grace_] {
    std::unique_lock lock(slot->mu);
    const bool superseded =
        slot->cv.wait_for(lock, grace, [&] { return slot->closed || slot->client != client; });
    lock.unlock();
    if (superseded) return;
    for (auto& session : table->release_held(client)) session->end->request();
  });
}

std::vector<HeldSession> PtyManager::held() {
  std::vector<HeldSession> out;
  for (auto& [id, stream] : table_->held()) out.push_back(HeldSession{id, stream->ended()});
  return out;
}

Expected<SessionStream::Replay> PtyManager::attach(const std::string& id, std::uint64_t gen, std::uint64_t offset) {
  auto stream = table_->held_stream(id);
  if (!stream) return Error{"no such pty"};
  auto replay = stream->attach(gen, offset);
  if (replay) table_->claim(id, stream.get(), gen);
  return replay;
}

bool PtyManager::checkpoint(const std::string& id, std::uint64_t gen, std::uint64_t offset, std::uint64_t stamp) {
  auto stream = table_->stream_of(id);
  return stream && stream->checkpoint(gen, offset, stamp);
}

bool PtyManager::can_checkpoint(const std::string& id, std::uint64_t gen, std::uint64_t offset) {
  auto stream = table_->stream_of(id);
  return stream && stream->continues(gen, offset);
}

std::optional<SessionStream::JournalChange> PtyManager::journal_change(const std::string& id) {
  auto stream = table_->stream_of(id);
  if (!stream) stream = table_->held_stream(id);
  if (!stream) return std::nullopt;
  return stream->take_journal_change();
}

void PtyManager::kill_all() {
  {
    std::lock_guard lock(prepared_->mu);
    prepared_->gone = true;
    prepared_->closed = true;
  }
  prepared_->cv.notify_all();
  {
    std::lock_guard lock(grace_->mu);
    grace_->closed = true;
  }
  grace_->cv.notify_all();
  for (auto& session : table_->close()) session->end->request();
}

}  // namespace kavro::pty
