# fish completion for trovix-find

function __trovix_find_tabs
    set -l tokens (commandline -opc)
    set -l where
    for i in (seq (count $tokens))
        switch $tokens[$i]
            case --user
                set where --user
            case --dir
                # The folder as trovix-find gets it: the shell expands a leading ~.
                set where --dir (string replace -r -- '^~(?=/|$)' $HOME $tokens[(math $i + 1)])
            case '--dir=*'
                set where $tokens[$i]
        end
    end
    trovix-find $where --list-tabs 2>/dev/null
end

complete -c trovix-find -l dir -r -a '(__fish_complete_directories)' -d 'Use the settings and cache files in this folder'
complete -c trovix-find -l user -d 'Use the per-user folder of trovix started from the menu'
complete -c trovix-find -l tab -x -a '(__trovix_find_tabs)' -d 'Search this tab'
complete -c trovix-find -l refresh -d 'Scan the folders anew'
complete -c trovix-find -l update -d 'List again only the changed folders'
complete -c trovix-find -l changed-within -x -d 'Dated on or after (date or duration)'
complete -c trovix-find -l changed-before -x -d 'Dated before (date or duration)'
complete -c trovix-find -l size -x -d 'At least (+N) or at most (-N) bytes'
complete -c trovix-find -l newest -d 'Newest first'
complete -c trovix-find -l format -x -a 'path tsv json' -d 'Output format'
complete -c trovix-find -s 0 -l print0 -d 'End each path with NUL'
complete -c trovix-find -l max-results -x -d 'At most this many entries'
complete -c trovix-find -s 1 -d 'Only the first entry'
complete -c trovix-find -l count -d 'Print only the number of matches'
complete -c trovix-find -l color -x -a 'auto always never' -d 'Mark the matched words'
complete -c trovix-find -l verbose -d 'Also tell what trovix does, on standard error'
complete -c trovix-find -l list-tabs -d 'Print the tab names'
complete -c trovix-find -s h -l help -d 'Show the help'
complete -c trovix-find -l version -d 'Show the version'
complete -c trovix-find -s x -l exec -x -a '(__fish_complete_subcommand)' -d 'Run a command for each entry'
complete -c trovix-find -s X -l exec-batch -x -a '(__fish_complete_subcommand)' -d 'Run a command with all entries'
