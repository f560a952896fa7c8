# bash completion for trovix-find

# bash splits the line at the characters of COMP_WORDBREAKS, among them ":"
# and "=", so "Work: 2024" arrives as "Work" ":" " 2024" and "--tab=x" as
# "--tab" "=" "x". _trovix_find_words joins such pieces again where no blank
# stood between them: words and cword are the words as the program will get
# them (before quote removal), cur the one being completed and rl_word the
# part of it that readline replaces (after its last ":" or "=").
_trovix_find_words() {
    local line=${COMP_LINE:0:COMP_POINT} at=0 i piece glued
    words=()
    cword=-1
    for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
        piece=${COMP_WORDS[i]}
        glued=0
        if [[ -n $piece ]]; then
            # Where the piece stands in the line; glued when nothing is between it and the last.
            local rest=${line:at} skipped
            skipped=${rest%%"$piece"*}
            [[ ${#words[@]} -gt 0 && -z $skipped ]] && glued=1
            at=$((at + ${#skipped} + ${#piece}))
        fi
        if ((glued)) && [[ $piece == [:=]* || ${words[-1]} == *[:=] ]]; then
            words[-1]+=$piece
        else
            words+=("$piece")
        fi
        ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
    done
    if ((cword < 0)); then
        words+=("")
        cword=$((${#words[@]} - 1))
    fi
    cur=${words[cword]}
    rl_word=${COMP_WORDS[COMP_CWORD]}
    [[ $rl_word == *[!:=]* ]] || rl_word=""
}

# The text of a word as the program gets it: quotes and backslashes removed
# (no expansion is run). quote is set to the quote still open at its end.
_trovix_find_dequote() {
    local word=$1 c i
    dequoted=""
    quote=""
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ -z $quote ]]; then
            case $c in
                \') quote=\' ;;
                \") quote=\" ;;
                \\) ((i++)); dequoted+=${word:i:1} ;;
                *) dequoted+=$c ;;
            esac
        elif [[ $quote == \' ]]; then
            if [[ $c == \' ]]; then quote=""; else dequoted+=$c; fi
        else
            case $c in
                \") quote="" ;;
                \\)
                    if [[ ${word:i+1:1} == [\"\\\$\`] ]]; then ((i++)); fi
                    dequoted+=${word:i:1}
                    ;;
                *) dequoted+=$c ;;
            esac
        fi
    done
}

# COMPREPLY from the candidates (one a line), for the value raw of the word
# being completed: each candidate that begins with what raw stands for, as
# the rest of raw's text quoted the way raw is, from where readline's word
# begins. A name with blanks, quotes or ":" thus arrives as one word.
_trovix_find_reply_values() {
    local raw=$1 candidates=$2 dequoted quote name rest text start
    _trovix_find_dequote "$raw"
    local typed=$dequoted open=$quote
    # Where readline's word begins in raw (the value may follow "--tab=").
    start=$((${#raw} - ${#rl_word}))
    ((start < 0)) && start=0
    [[ -n $open && ${raw:start:1} == "$open" ]] && ((start++))
    COMPREPLY=()
    while IFS= read -r name; do
        [[ -n $name && $name == "$typed"* ]] || continue
        rest=${name:${#typed}}
        case $open in
            \') text=$raw${rest//\'/\'\\\'\'} ;;
            \")
                rest=${rest//\\/\\\\}
                rest=${rest//\"/\\\"}
                rest=${rest//\$/\\\$}
                text=$raw${rest//\`/\\\`}
                ;;
            *) text=$raw$(printf '%q' "$rest"); [[ -z $rest ]] && text=$raw ;;
        esac
        COMPREPLY+=("${text:start}")
    done <<<"$candidates"
}

# The tabs of the folder the command line searches (--dir or --user).
_trovix_find_tabs() {
    local where=() i dequoted quote
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            --user) where=(--user) ;;
            --dir)
                _trovix_find_dequote "${words[i + 1]}"
                # The shell expands a leading ~ of the folder before trovix-find gets it.
                case $dequoted in
                    "~") dequoted=$HOME ;;
                    "~/"*) dequoted=$HOME/${dequoted#"~/"} ;;
                esac
                where=(--dir "$dequoted")
                ;;
            --dir=*)
                _trovix_find_dequote "${words[i]}"
                where=("$dequoted")
                ;;
        esac
    done
    trovix-find "${where[@]}" --list-tabs 2>/dev/null
}

_trovix_find() {
    local words cword cur rl_word prev i
    _trovix_find_words
    prev=${words[cword - 1]}

    # After -x/-X the words are a command of its own.
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            -x | -X | --exec | --exec-batch)
                if ((i + 1 == cword)); then
                    mapfile -t COMPREPLY < <(compgen -c -- "$cur")
                else
                    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                fi
                return
                ;;
        esac
    done

    # --tab=NAME and the like: the value after "=".
    if [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi

    case "$prev" in
        --tab)
            _trovix_find_reply_values "$cur" "$(_trovix_find_tabs)"
            return
            ;;
        --format)
            _trovix_find_reply_values "$cur" $'path\ntsv\njson'
            return
            ;;
        --color)
            _trovix_find_reply_values "$cur" $'auto\nalways\nnever'
            return
            ;;
        --dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --max-results | --changed-within | --changed-before | --size)
            return
            ;;
    esac

    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--dir --user --tab --refresh --update --changed-within --changed-before
            --size --newest --format --print0 -0 --max-results -1 --count --color --verbose --list-tabs
            --exec -x --exec-batch -X --help -h --version" -- "$cur")
    fi
}

complete -F _trovix_find trovix-find
