#pragma once
// Start-up milestones for bench/app-startup.sh. With KAVRO_STARTUP_TRACE set, the first time each milestone
// is reached one line "kavro-startup <steady clock ms> <name>" goes to stderr; otherwise nothing is done
// beyond one check. Any thread.
namespace kavro {

void startup_mark(const char* name);
bool startup_tracing();

}  // namespace kavro
