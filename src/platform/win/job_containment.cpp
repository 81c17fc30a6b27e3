// Windows containment: one job object per session, with kill-on-close, which the shell joins while still
// suspended. Every process it starts is in the job unless it deliberately breaks away (which the job does
// not allow), so terminating or closing the job ends the whole tree.
#include <windows.h>

#include "platform/containment.h"
#include "platform/win/process.h"
#include "platform/win/wide.h"

namespace kavro::platform {
namespace {

class JobContainment final : public Containment {
 public:
  JobContainment(win::UniqueHandle job, std::shared_ptr<ProcessHandle> process)
      : job_(std::move(job)), process_(std::move(process)) {}
  // Closing the last handle would end them too; terminating first makes it certain now.
  ~JobContainment() override { end_processes(); }

  // Windows has no hang-up signal to send: a console program is told when its pseudo console closes,
  // which comes after this. So this only reports whether anything still runs.
  bool hang_up(std::chrono::milliseconds /*grace*/) override {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!::QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) {
      return false;
    }
    return info.ActiveProcesses == 0;
  }

  void end_processes() override { ::TerminateJobObject(job_.get(), 1); }

 private:
  win::UniqueHandle job_;
  std::shared_ptr<ProcessHandle> process_;
};

// Whatever happens to the containment, the process runs afterwards.
struct ResumeAtEnd {
  win::WinProcess* process;
  ~ResumeAtEnd() {
    if (process != nullptr) process->resume();
  }
};

}  // namespace

ContainmentResult contain_process(std::shared_ptr<ProcessHandle> process) {
  auto* started = dynamic_cast<win::WinProcess*>(process.get());
  ResumeAtEnd resume{started};
  if (started == nullptr) return ContainmentResult::failed("AssignProcessToJobObject", "not a process handle");

  win::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return ContainmentResult::failed("CreateJobObjectW", win::last_error_text());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return ContainmentResult::failed("SetInformationJobObject", win::last_error_text());
  }
  if (!::AssignProcessToJobObject(job.get(), started->handle())) {
    return ContainmentResult::failed("AssignProcessToJobObject", win::last_error_text());
  }
  return ContainmentResult::contained(std::make_unique<JobContainment>(std::move(job), std::move(process)));
}

}  // namespace kavro::platform
