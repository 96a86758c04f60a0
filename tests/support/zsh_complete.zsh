# Completes each argument after the first as a user would in an
# interactive zsh: typed, then Tab, then the line printed instead of run
# (keys are read in order, so each completion is done before the next key).
# $1: a folder holding _zumelo-cli. Prints "COMPLETED: LINE" for each.
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='%% '; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
for typed in "${@:2}"; do
  zpty -w -n z "$typed"$'\t'
  zpty -w z $'\x01echo COMPLETED: '
done
zpty -w z 'echo ALL-""DONE'
zpty -r z out '*ALL-DONE*'
print -r -- "$out" | tr -d '\r' | grep -a '^COMPLETED: '
zpty -d z
