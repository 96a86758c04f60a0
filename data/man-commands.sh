#!/bin/sh
# Writes to $2 a help2man include file with the help of each command of
# the command line $1, in a COMMANDS section (English), and the sections
# help2man cannot read from the help.
cli=$1
{
  printf '[COMMANDS]\n'
  for command in search url download list sites pause resume cancel retry remove help; do
    printf '.SS %s\n.nf\n' "$command"
    LANG=en_US.UTF-8 LC_ALL= LC_MESSAGES= COLUMNS=78 "$cli" help "$command" 2>/dev/null |
      sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\\&'/"
    printf '.fi\n'
  done
  printf '[EXIT STATUS]\n0 done, 1 failed, 2 bad usage, 3 not found, 4 cannot be reached, 5 cannot be written.\n'
  printf '[SEE ALSO]\n.BR zumelo (1)\n'
} > "$2"
