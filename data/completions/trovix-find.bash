# bash completion for trovix-find
_trovix_find_tabs() {
    # The tabs of the folder this command line searches (--dir or --user).
    local where=() i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            --user) where=(--user) ;;
            --dir) where=(--dir "${COMP_WORDS[i + 1]}") ;;
            --dir=*) where=("${COMP_WORDS[i]}") ;;
        esac
    done
    trovix-find "${where[@]}" --list-tabs 2>/dev/null
}

_trovix_find() {
    local cur prev i
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD - 1]}"

    # After -x/-X the words are a command of its own.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            -x | -X | --exec | --exec-batch)
                if ((i + 1 == COMP_CWORD)); then
                    mapfile -t COMPREPLY < <(compgen -c -- "$cur")
                else
                    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                fi
                return
                ;;
        esac
    done

    case "$prev" in
        --tab)
            local IFS=$'\n'
            mapfile -t COMPREPLY < <(compgen -W "$(_trovix_find_tabs)" -- "$cur")
            return
            ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "path tsv json" -- "$cur")
            return
            ;;
        --color)
            mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
            return
            ;;
        --dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --max-results | --changed-within | --changed-before | --size)
            return
            ;;
    esac

    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--dir --user --tab --refresh --update --changed-within --changed-before
            --size --newest --format --print0 -0 --max-results -1 --count --color --list-tabs
            --exec -x --exec-batch -X --help -h --version" -- "$cur")
    fi
}

complete -F _trovix_find trovix-find
