// Windows pseudo consoles (ConPTY). The console reads its input from one pipe and writes its output to
// another; the host keeps the other ends. Closing the pseudo console ends the console host, which closes
// the output pipe's writing end: a reader blocked in ReadFile then gets the end of the stream. Before
// Windows 11 ClosePseudoConsole waits until the output pipe is drained, so the reader must still be
// reading when the master goes (the session's end keeps that order).
#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/environment.h"
#include "platform/pseudo_terminal.h"
#include "platform/win/command_line.h"
#include "platform/win/environment.h"
#include "platform/win/process.h"
#include "platform/win/wide.h"

namespace kavro::platform {
namespace {

using win::UniqueHandle;

Error failure(const std::string& what, DWORD code = ::GetLastError()) {
  return Error{what + ": " + win::error_text(code)};
}

Error hresult_failure(const std::string& what, HRESULT hr) {
  return failure(what, HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr));
}

Expected<UniqueHandle> duplicate(HANDLE h) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return failure("DuplicateHandle");
  }
  return UniqueHandle(copy);
}

COORD console_size(PtySize size) {
  auto clamp = [](std::uint16_t v) { return static_cast<SHORT>(std::clamp<int>(v, 1, SHRT_MAX)); };
  return COORD{clamp(size.cols), clamp(size.rows)};
}

// The pseudo console itself; closed with the last master reference.
class Console {
 public:
  explicit Console(HPCON pc) : pc_(pc) {}
  ~Console() { ::ClosePseudoConsole(pc_); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  HPCON get() const { return pc_; }

 private:
  HPCON pc_;
};

class PipeReader final : public PtyReader {
 public:
  explicit PipeReader(UniqueHandle pipe) : pipe_(std::move(pipe)) {}

  Expected<std::size_t> read(char* buf, std::size_t len) override {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
    for (;;) {
      DWORD got = 0;
      if (::ReadFile(pipe_.get(), buf, want, &got, nullptr)) {
        if (got > 0) return static_cast<std::size_t>(got);
        continue;  // a zero-length write on the other side
      }
      const DWORD err = ::GetLastError();
      // The console host has gone: every byte it wrote has been read.
      if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_OPERATION_ABORTED) {
        return std::size_t{0};
      }
      if (err == ERROR_MORE_DATA) return static_cast<std::size_t>(got);
      return failure("ReadFile", err);
    }
  }

 private:
  UniqueHandle pipe_;
};

class PipeWriter final : public PtyWriter {
 public:
  explicit PipeWriter(UniqueHandle pipe) : pipe_(std::move(pipe)) {}

  Status write_all(const char* data, std::size_t len) override {
    while (len > 0) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
      if (!::WriteFile(pipe_.get(), data, chunk, &put, nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA) return Error{"pseudo console closed"};
        return failure("WriteFile", err);
      }
      data += put;
      len -= put;
    }
    return ok_status();
  }

  Status flush() override { return ok_status(); }

 private:
  UniqueHandle pipe_;
};

class WinKiller final : public ChildKiller {
 public:
  explicit WinKiller(std::shared_ptr<win::WinProcess> process) : process_(std::move(process)) {}
  Status kill() override {
    if (::TerminateProcess(process_->handle(), 1)) return ok_status();
    const DWORD err = ::GetLastError();
    // Refused because it has already ended: that is what was asked.
    if (::WaitForSingleObject(process_->handle(), 0) == WAIT_OBJECT_0) return ok_status();
    return failure("TerminateProcess", err);
  }

 private:
  std::shared_ptr<win::WinProcess> process_;
};

class WinChild final : public Child {
 public:
  WinChild(std::shared_ptr<win::WinProcess> process, UniqueHandle interrupt)
      : process_(std::move(process)), interrupt_(std::move(interrupt)) {}

  std::unique_ptr<ChildKiller> clone_killer() override { return std::make_unique<WinKiller>(process_); }
  std::shared_ptr<ProcessHandle> process_handle() const override { return process_; }

  Status wait() override {
    process_->resume();
    if (::WaitForSingleObject(process_->handle(), INFINITE) == WAIT_FAILED) return failure("WaitForSingleObject");
    return ok_status();
  }

  bool wait_unless_interrupted() override {
    process_->resume();
    const HANDLE handles[2] = {process_->handle(), interrupt_.get()};
    const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    return r != WAIT_OBJECT_0 + 1;
  }

  void interrupt_wait() override { ::SetEvent(interrupt_.get()); }

  bool has_exited() override { return ::WaitForSingleObject(process_->handle(), 0) == WAIT_OBJECT_0; }

 private:
  std::shared_ptr<win::WinProcess> process_;
  UniqueHandle interrupt_;  // a manual-reset event: once set, every later wait returns at once
};

bool is_directory(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(win::to_wide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Environment child_environment(const CommandBuilder& cmd) {
  std::vector<std::string> dropped = cmd.env_remove;
  for (const auto& [name, value] : cmd.env_set) dropped.push_back(name);
  auto env = without_variables(
      win::refreshed_from_registry(cmd.base_environment ? *cmd.base_environment : current_environment()), dropped);
  for (const auto& [name, value] : cmd.env_set) env.push_back(name + "=" + value);
  return env;
}

class ProcThreadAttributes {
 public:
  explicit ProcThreadAttributes(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    buffer_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
    if (!::InitializeProcThreadAttributeList(list_, count, 0, &size)) list_ = nullptr;
  }
  ~ProcThreadAttributes() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  ProcThreadAttributes(const ProcThreadAttributes&) = delete;
  ProcThreadAttributes& operator=(const ProcThreadAttributes&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<char[]> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class ConsoleSlave final : public SlavePty {
 public:
  explicit ConsoleSlave(std::weak_ptr<Console> console) : console_(std::move(console)) {}

  Expected<std::unique_ptr<Child>> spawn_command(const CommandBuilder& cmd) override {
    auto console = console_.lock();
    if (!console) return Error{"failed to start " + cmd.program + ": the pseudo console was closed"};

    std::wstring line = win::command_line(cmd.arg0.value_or(cmd.program), cmd.args);
    const Environment env = child_environment(cmd);
    std::vector<std::wstring> wide_env;
    for (const auto& e : env) wide_env.push_back(win::to_wide(e));
    std::wstring block = win::environment_block(std::move(wide_env));

    std::optional<std::wstring> cwd;
    if (cmd.cwd) {
      cwd = win::to_wide(*cmd.cwd);
    } else if (auto profile = variable(env, "USERPROFILE"); profile && !profile->empty() && is_directory(*profile)) {
      cwd = win::to_wide(*profile);
    }

    ProcThreadAttributes attributes(1);
    if (attributes.get() == nullptr) return failure("InitializeProcThreadAttributeList");
    HPCON pc = console->get();
    if (!::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, pc, sizeof pc, nullptr,
                                     nullptr)) {
      return failure("UpdateProcThreadAttribute");
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    // Standard handles of the host's own (a redirected test run, say) must not reach the shell: without
    // this flag it would inherit them and bypass the pseudo console, which supplies its own.
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = INVALID_HANDLE_VALUE;
    si.StartupInfo.hStdOutput = INVALID_HANDLE_VALUE;
    si.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
    si.lpAttributeList = attributes.get();

    const std::wstring program = win::to_wide(cmd.program);
    PROCESS_INFORMATION pi{};
    // No handle of the host is inherited; suspended until its containment has taken it in (process.h).
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(),
                          cwd ? cwd->c_str() : nullptr, &si.StartupInfo, &pi)) {
      return failure("failed to start " + cmd.program);
    }
    auto process = std::make_shared<win::WinProcess>(UniqueHandle(pi.hProcess), UniqueHandle(pi.hThread),
                                                     pi.dwProcessId);
    UniqueHandle interrupt(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!interrupt.valid()) return failure("CreateEventW");
    return std::unique_ptr<Child>(std::make_unique<WinChild>(std::move(process), std::move(interrupt)));
  }

 private:
  std::weak_ptr<Console> console_;
};

class ConsoleMaster final : public MasterPty {
 public:
  ConsoleMaster(std::shared_ptr<Console> console, UniqueHandle input, UniqueHandle output)
      : console_(std::move(console)), input_(std::move(input)), output_(std::move(output)) {}

  Status resize(PtySize size) override {
    const HRESULT hr = ::ResizePseudoConsole(console_->get(), console_size(size));
    if (FAILED(hr)) return hresult_failure("ResizePseudoConsole", hr);
    return ok_status();
  }

  Expected<std::unique_ptr<PtyReader>> try_clone_reader() override {
    auto copy = duplicate(output_.get());
    if (!copy) return Error{copy.error()};
    return std::unique_ptr<PtyReader>(std::make_unique<PipeReader>(std::move(*copy)));
  }

  Expected<std::unique_ptr<PtyWriter>> take_writer() override {
    if (!input_.valid()) return Error{"the input side was already taken"};
    return std::unique_ptr<PtyWriter>(std::make_unique<PipeWriter>(std::move(input_)));
  }

 private:
  std::shared_ptr<Console> console_;
  UniqueHandle input_;   // the host's end of the console's input, until the writer takes it
  UniqueHandle output_;  // the host's end of the console's output
};

class ConPtySystem final : public PtySystem {
 public:
  Expected<PtyPair> open_pair(PtySize size) override {
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    if (!::CreatePipe(&in_read, &in_write, nullptr, 0)) return failure("CreatePipe");
    UniqueHandle console_in(in_read);
    UniqueHandle input(in_write);
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) return failure("CreatePipe");
    UniqueHandle output(out_read);
    UniqueHandle console_out(out_write);

    HPCON pc = nullptr;
    const HRESULT hr = ::CreatePseudoConsole(console_size(size), console_in.get(), console_out.get(), 0, &pc);
    if (FAILED(hr)) return hresult_failure("CreatePseudoConsole", hr);
    // The console host has its own copies; ours would keep the output open after it has gone.
    console_in.reset();
    console_out.reset();

    auto console = std::make_shared<Console>(pc);
    PtyPair pair;
    pair.slave = std::make_unique<ConsoleSlave>(console);
    pair.master = std::make_unique<ConsoleMaster>(std::move(console), std::move(input), std::move(output));
    return pair;
  }
};

}  // namespace

std::unique_ptr<PtySystem> native_pty_system() { return std::make_unique<ConPtySystem>(); }

}  // namespace kavro::platform
