# fish completion for zumelo-cli: commands, their options, site ids (from
# `zumelo-cli sites --ids`) and download ids (from `zumelo-cli list --json`).

function __zumelo_cli_ids
    zumelo-cli list --json 2>/dev/null | string replace -r -f '.*[{,]"id":([0-9]+)[,}].*' '$1'
end

function __zumelo_cli_sites
    # Only lines shaped as ids are offered.
    zumelo-cli sites --ids 2>/dev/null | string match -r '^[a-z0-9][a-z0-9-]*$'
    echo all
end

set -l commands search url download list sites pause resume cancel retry remove help
complete -c zumelo-cli -f
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'print the help'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'print the version'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a search -d 'search a site'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a url -d 'the address playing a hit opens'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a download -d 'download addresses or hits'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'the download list'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a sites -d 'the sites and their definitions'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a pause -d 'pause downloads'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a resume -d 'resume downloads'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a cancel -d 'cancel downloads'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a retry -d 'download again from the start'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a remove -d 'remove from the list'
complete -c zumelo-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'the help of a command'

complete -c zumelo-cli -n "__fish_seen_subcommand_from search url download" -l site -x -a '(__zumelo_cli_sites)' -d 'the site'
complete -c zumelo-cli -n "__fish_seen_subcommand_from search url download" -l proxy -x -d 'the proxy'
complete -c zumelo-cli -n "__fish_seen_subcommand_from search list" -l json -d 'one JSON object a line'
complete -c zumelo-cli -n "__fish_seen_subcommand_from download" -l to -x -a '(__fish_complete_directories)' -d 'the folder'
complete -c zumelo-cli -n "__fish_seen_subcommand_from download" -l connections -x -d 'connections per download'
complete -c zumelo-cli -n "__fish_seen_subcommand_from download" -l limit-rate -x -d 'speed limit'
complete -c zumelo-cli -n "__fish_seen_subcommand_from download" -l jobs -x -d 'downloads at once'
complete -c zumelo-cli -n "__fish_seen_subcommand_from download" -l no-wait -d 'return once added'
complete -c zumelo-cli -n "__fish_seen_subcommand_from download" -l audio -d 'the sound track alone'
complete -c zumelo-cli -n "__fish_seen_subcommand_from download resume retry" -s q -l quiet -d 'say failures alone'
complete -c zumelo-cli -n "__fish_seen_subcommand_from resume" -l all -d 'every download that can go on'
complete -c zumelo-cli -n "__fish_seen_subcommand_from remove" -l delete-file -d 'and the saved file'
complete -c zumelo-cli -n "__fish_seen_subcommand_from pause resume cancel retry remove" -a '(__zumelo_cli_ids)' -d 'download'
complete -c zumelo-cli -n "__fish_seen_subcommand_from sites" -a check -d 'try a definition file'
complete -c zumelo-cli -n "__fish_seen_subcommand_from help" -a "$commands"
