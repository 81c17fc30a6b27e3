// The start-up files of the shell integration, written into the integration folder at the first spawn.
// Each hands start-up on to the user's own files first, then adds its hooks; a hook never changes the
// exit status the user's own prompt code sees.
#include "pty/shell_integration.h"

namespace kavro::pty {
namespace {

// An interactive bash is started with --rcfile pointing here.
const char* const kBashRc = R"(# Kavro Terminal: start-up of an interactive bash; the user's own files run first.
if [ -r /etc/bash.bashrc ]; then . /etc/bash.bashrc; fi
if [ -r "$HOME/.bashrc" ]; then . "$HOME/.bashrc"; fi
. "${BASH_SOURCE[0]%/*}/hooks.bash"
)";

// A login bash runs this from the PROMPT_COMMAND it was started with, at its first prompt. Where the user's
// files added to PROMPT_COMMAND, our start in it becomes a no-op that keeps $? for what follows; where they
// replaced it, this never runs and the shell has no integration.
const char* const kBashLogin = R"(# Kavro Terminal: hooks for a login bash, once its own files have run.
__kavro_pass() { return; }
__kavro_login_start() {
  local last=$? start=". '${BASH_SOURCE[0]}'" kept=() command
  export -n PROMPT_COMMAND
  for command in "${PROMPT_COMMAND[@]}"; do
    command=${command/"$start"/__kavro_pass}
    if [ "$command" != __kavro_pass ]; then kept+=("$command"); fi
  done
  if (( ${#kept[@]} )); then PROMPT_COMMAND=("${kept[@]}"); else unset PROMPT_COMMAND; fi
  . "${BASH_SOURCE[0]%/*}/hooks.bash"
  # This prompt is drawn after the PROMPT_COMMAND that brought us here: mark it too.
  __kavro_precmd
  __kavro_prompt_marks
  return $last
}
__kavro_login_start
)";

// PS0 runs in the shell itself before each command: the array subscript sets the flag without printing
// anything, so an empty line or Ctrl+C at the prompt reports no command.
const char* const kBashHooks = R"(# Kavro Terminal: prompt and command marks for bash.
if [ -z "${__kavro_hooks-}" ]; then
__kavro_hooks=1
__kavro_cwd() {
  local LC_ALL=C s=$PWD out= c i
  for (( i = 0; i < ${#s}; i++ )); do
    c=${s:i:1}
    case $c in
      [a-zA-Z0-9/._~-]) out+=$c ;;
      *) printf -v c '%%%02X' "'$c"; out+=$c ;;
    esac
  done
  printf '\e]7;file://%s%s\a' "${HOSTNAME-}" "$out"
}
__kavro_precmd() {
  local last=$?
  if [ -n "${__kavro_ran-}" ]; then
    printf '\e]133;D;%s\a' "$last"
    __kavro_ran=
  fi
  __kavro_cwd
  return $last
}
__kavro_prompt_marks() {
  local last=$?
  case ${PS1-} in
    *'133;'*) ;;
    *) PS1='\[\e]133;A\a\]'${PS1-}'\[\e]133;B\a\]' ;;
  esac
  return $last
}
PS0='${__kavro_flag[__kavro_ran=1]-}\e]133;C\a'${PS0-}
if (( BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1) )); then
  PROMPT_COMMAND=(__kavro_precmd "${PROMPT_COMMAND[@]}" __kavro_prompt_marks)
else
  PROMPT_COMMAND="__kavro_precmd${PROMPT_COMMAND:+
$PROMPT_COMMAND}
__kavro_prompt_marks"
fi
fi
)";

// zsh reads its files from $ZDOTDIR: these stand in for the user's, each putting the user's ZDOTDIR back
// while the user's file runs. The last file read leaves the user's ZDOTDIR as it was.
const char* const kZshEnv = R"(# Kavro Terminal: zsh start-up; hands on to the user's files.
typeset -g __kavro_zdotdir=$ZDOTDIR __kavro_user_has_zdotdir= __kavro_user_zdotdir=
if (( ${+KAVRO_ZSH_ZDOTDIR} )); then
  __kavro_user_has_zdotdir=1 __kavro_user_zdotdir=$KAVRO_ZSH_ZDOTDIR
fi
unset KAVRO_ZSH_ZDOTDIR
source "$__kavro_zdotdir/user-zdotdir.zsh"
if [[ -r "${ZDOTDIR:-$HOME}/.zshenv" ]]; then source "${ZDOTDIR:-$HOME}/.zshenv"; fi
source "$__kavro_zdotdir/own-zdotdir.zsh"
)";

const char* const kZshProfile = R"(# Kavro Terminal: hands on to the user's .zprofile.
source "$__kavro_zdotdir/user-zdotdir.zsh"
if [[ -r "${ZDOTDIR:-$HOME}/.zprofile" ]]; then source "${ZDOTDIR:-$HOME}/.zprofile"; fi
source "$__kavro_zdotdir/own-zdotdir.zsh"
)";

const char* const kZshRc = R"(# Kavro Terminal: hands on to the user's .zshrc, then adds the marks.
source "$__kavro_zdotdir/user-zdotdir.zsh"
if [[ -r "${ZDOTDIR:-$HOME}/.zshrc" ]]; then source "${ZDOTDIR:-$HOME}/.zshrc"; fi
source "$__kavro_zdotdir/own-zdotdir.zsh"
source "$__kavro_zdotdir/hooks.zsh"
if [[ ! -o login ]]; then
  source "$__kavro_zdotdir/user-zdotdir.zsh"
  unset __kavro_zdotdir __kavro_user_has_zdotdir __kavro_user_zdotdir
fi
)";

const char* const kZshLogin = R"(# Kavro Terminal: hands on to the user's .zlogin; the last file a login zsh reads.
source "$__kavro_zdotdir/user-zdotdir.zsh"
if [[ -r "${ZDOTDIR:-$HOME}/.zlogin" ]]; then source "${ZDOTDIR:-$HOME}/.zlogin"; fi
unset __kavro_zdotdir __kavro_user_has_zdotdir __kavro_user_zdotdir
)";

const char* const kZshUserZdotdir = R"(# The user's ZDOTDIR, as it was or as their .zshenv set it.
if [[ -n $__kavro_user_has_zdotdir ]]; then export ZDOTDIR=$__kavro_user_zdotdir; else unset ZDOTDIR; fi
)";

const char* const kZshOwnZdotdir = R"(# Remembers a ZDOTDIR the user's file set, and points zsh at the next file of ours.
if (( ${+ZDOTDIR} )); then __kavro_user_has_zdotdir=1 __kavro_user_zdotdir=$ZDOTDIR; fi
typeset +x ZDOTDIR=$__kavro_zdotdir
)";

const char* const kZshHooks = R"(# Kavro Terminal: prompt and command marks for zsh.
if [[ -o interactive && -z ${__kavro_hooks-} ]]; then
typeset -g __kavro_hooks=1 __kavro_ran=
__kavro_precmd() {
  local last=$?
  emulate -L zsh
  unsetopt multibyte
  if [[ -n $__kavro_ran ]]; then
    printf '\e]133;D;%s\a' $last
    __kavro_ran=
  fi
  local LC_ALL=C s=$PWD out= c i
  for (( i = 1; i <= ${#s}; i++ )); do
    c=${s[i]}
    if [[ $c == [a-zA-Z0-9/._~-] ]]; then out+=$c; else printf -v c '%%%02X' "'$c"; out+=$c; fi
  done
  printf '\e]7;file://%s%s\a' "${HOST-}" "$out"
  return $last
}
__kavro_prompt_marks() {
  local last=$?
  if [[ ${PS1-} != *'133;'* ]]; then PS1=$'%{\e]133;A\a%}'${PS1-}$'%{\e]133;B\a%}'; fi
  return $last
}
__kavro_preexec() {
  __kavro_ran=1
  printf '\e]133;C\a'
}
typeset -ga precmd_functions preexec_functions
precmd_functions=(__kavro_precmd "${precmd_functions[@]}" __kavro_prompt_marks)
preexec_functions=("${preexec_functions[@]}" __kavro_preexec)
fi
)";

// fish reads every vendor_conf.d on XDG_DATA_DIRS before the user's config.
const char* const kFishConf = R"(# Kavro Terminal: prompt and command marks for fish.
if set -q KAVRO_FISH_XDG_DATA_DIRS
    set -gx XDG_DATA_DIRS $KAVRO_FISH_XDG_DATA_DIRS
    set -e KAVRO_FISH_XDG_DATA_DIRS
else
    set -e XDG_DATA_DIRS
end
if status is-interactive; and not set -q __kavro_hooks
    set -g __kavro_hooks 1
    set -g __kavro_ran
    function __kavro_prompt --on-event fish_prompt
        printf '\e]7;file://%s%s\a' $hostname (string escape --style=url -- $PWD)
        printf '\e]133;A\a'
    end
    function __kavro_preexec --on-event fish_preexec
        set -g __kavro_ran 1
        printf '\e]133;C\a'
    end
    function __kavro_postexec --on-event fish_postexec
        set -l last $status
        if test -n "$__kavro_ran"
            printf '\e]133;D;%s\a' $last
            set -g __kavro_ran
        end
    end
end
)";

}  // namespace

const std::vector<IntegrationScript>& integration_scripts() {
  static const std::vector<IntegrationScript> scripts{
      {"bash/rc.bash", kBashRc},
      {"bash/login.bash", kBashLogin},
      {"bash/hooks.bash", kBashHooks},
      {"zsh/.zshenv", kZshEnv},
      {"zsh/.zprofile", kZshProfile},
      {"zsh/.zshrc", kZshRc},
      {"zsh/.zlogin", kZshLogin},
      {"zsh/user-zdotdir.zsh", kZshUserZdotdir},
      {"zsh/own-zdotdir.zsh", kZshOwnZdotdir},
      {"zsh/hooks.zsh", kZshHooks},
      {"fish/fish/vendor_conf.d/kavro-terminal.fish", kFishConf},
  };
  return scripts;
}

}  // namespace kavro::pty
