# bash completion for zumelo-cli: commands, their options, site ids (from
# `zumelo-cli sites --ids`) and download ids (from `zumelo-cli list --json`).

_zumelo_cli_commands="search url download list sites pause resume cancel retry remove help"

# The ids of the download list, one per line.
_zumelo_cli_ids() {
  "${1:-zumelo-cli}" list --json 2>/dev/null | sed -n 's/.*[{,]"id":\([0-9][0-9]*\)[,}].*/\1/p'
}

# The ids of the sites, and all. compgen -W expands the words it is given,
# so only words shaped as ids (letters, digits and -) are passed on.
_zumelo_cli_sites() {
  "${1:-zumelo-cli}" sites --ids 2>/dev/null | grep -E '^[a-z0-9][a-z0-9-]*$'
  echo all
}

_zumelo_cli() {
  local cur prev command words
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=${COMP_WORDS[1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$_zumelo_cli_commands -h --help -V --version" -- "$cur"))
    return
  fi
  case $prev in
    --site) COMPREPLY=($(compgen -W "$(_zumelo_cli_sites "${COMP_WORDS[0]}")" -- "$cur")); return ;;
    --to) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --proxy | --limit-rate | --connections | --jobs) return ;;
  esac
  case $command in
    search) words="--site --json --proxy" ;;
    url) words="--site --proxy" ;;
    download) words="--site --to --connections --proxy --limit-rate --jobs --no-wait --audio -q --quiet" ;;
    list) words="--json" ;;
    sites) words="check" ;;
    help) ((COMP_CWORD == 2)) && words=$_zumelo_cli_commands ;;
    pause | cancel) words="$(_zumelo_cli_ids "${COMP_WORDS[0]}")" ;;
    resume) words="--all -q --quiet $(_zumelo_cli_ids "${COMP_WORDS[0]}")" ;;
    retry) words="-q --quiet $(_zumelo_cli_ids "${COMP_WORDS[0]}")" ;;
    remove) words="--delete-file $(_zumelo_cli_ids "${COMP_WORDS[0]}")" ;;
  esac
  [[ $command != help ]] && words="$words -h --help"
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
}

complete -F _zumelo_cli zumelo-cli
