# bash completion for talvane, tvldebug, qsubmit and remrun (installed once per program name
# in bash-completion's completions folder; plain bash: source this file).

# The words of $1 that start with the current word.
_tvl_offer() {
    local IFS=$'\n'
    COMPREPLY+=($(compgen -W "$1" -- "${COMP_WORDS[COMP_CWORD]}"))
}

# Files of the current word: those matching one of the globs given, and folders to walk
# into; with no glob every file.
_tvl_files() {
    local cur=${COMP_WORDS[COMP_CWORD]} IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if [ $# -gt 0 ]; then
        local glob
        COMPREPLY+=($(compgen -d -- "$cur"))
        for glob in "$@"; do COMPREPLY+=($(compgen -f -X "!$glob" -- "$cur")); done
    else
        COMPREPLY+=($(compgen -f -- "$cur"))
    fi
}

# The link kinds of a host SPEC (talvane --host, tvldebug --test --host).
_tvl_hosts() {
    compopt -o nospace 2>/dev/null
    _tvl_offer $'builtin\nexec:\ntcp:\nreplay:'
}

# talvane: long options; files for --socket and --journal, the link kinds for --host.
_talvane() {
    COMPREPLY=()
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    [ "$COMP_CWORD" -gt 1 ] || prev=
    case $prev in
        --socket | --journal | --record) _tvl_files; return ;;
        --host) _tvl_hosts; return ;;
        --term-type) _tvl_offer $'VT100\nXTERM\nANSI'; return ;;
        --variables | --api-version | --product | --hot-key | --queue-bytes | --transfer-rate | --replay-speed | --ready-fd) return ;;
    esac
    _tvl_offer "/W
--foreground
--ready-fd
--stop
--status
--socket
--journal
--variables
--api-version
--version
--product
--hot-key
--queue-bytes
--alternate-only
--host
--term-type
--transfer-rate
--record
--replay-speed
--replay-exact
--help"
}

# tvldebug --test [OPTIONS] PATH...: its options, the files and hosts they take, then
# scripts and folders.
_tvldebug_test() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --junit | --coverage | --profile | --manifest) _tvl_files; return ;;
        --host) _tvl_hosts; return ;;
        -j | --jobs | --timeout | --shard | --filter) return ;;
    esac
    if [[ $cur == -* ]]; then
        _tvl_offer $'-j\n--jobs\n--junit\n--coverage\n--profile\n--record\n--host\n--strict\n--timeout\n--shard\n--manifest\n--filter\n--help'
    else
        _tvl_files '*.tvl' '*.TVL'
    fi
}

# tvldebug: a form first if at all -- --batch (a run without a screen, --profile FILE
# first), --check (the static check of scripts), --test (scripts with recordings as tests),
# --dap or --lsp (the protocols on the standard streams, no further words) -- then an option
# word (-m -f -b -i -q -s# -t -?, letters may be combined), the script (*.tvl, *.TVL) and its
# parameters. After --check every word is a script, or --variables and its number; after
# --format a script, its options, or the letter case after --keyword-case.
_tvldebug() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} first=1
    if [ "$COMP_CWORD" -gt 1 ]; then
        case ${COMP_WORDS[1]} in
            --check)
                [ "${COMP_WORDS[COMP_CWORD-1]}" = --variables ] && return
                if [[ $cur == -* ]]; then _tvl_offer $'--variables\n--help'; else _tvl_files '*.tvl' '*.TVL'; fi
                return ;;
            --format)
                [ "${COMP_WORDS[COMP_CWORD-1]}" = --keyword-case ] && { _tvl_offer $'keep\nupper\nlower'; return; }
                if [[ $cur == -* ]]; then _tvl_offer $'--check\n-w\n--keyword-case\n--help'; else _tvl_files '*.tvl' '*.TVL'; fi
                return ;;
            --test) _tvldebug_test; return ;;
            --dap | --lsp | --help | --version) return ;;
            --batch)
                first=2
                if [ "${COMP_WORDS[2]}" = --profile ]; then
                    [ "$COMP_CWORD" -eq 3 ] && { _tvl_files; return; }
                    first=4
                fi ;;
        esac
    fi
    local script_at=$first
    case ${COMP_WORDS[first]} in -* | /*) [ "$COMP_CWORD" -gt "$first" ] && script_at=$((first + 1)) ;; esac
    if [ "$COMP_CWORD" -eq "$first" ] && [[ $cur == [-/]* ]]; then
        case $first in
            1) _tvl_offer $'-m\n-f\n-b\n-i\n-q\n-t\n-s\n-?\n--batch\n--check\n--format\n--test\n--dap\n--lsp\n--help\n--version' ;;
            2) _tvl_offer $'-m\n-f\n-b\n-i\n-q\n-t\n-s\n-?\n--profile' ;;
            *) _tvl_offer $'-m\n-f\n-b\n-i\n-q\n-t\n-s\n-?' ;;
        esac
    elif [ "$COMP_CWORD" -eq "$script_at" ]; then
        _tvl_files '*.tvl' '*.TVL'
    fi
}

# qsubmit: the method switch, then the TVL command line (free text).
_qsubmit() {
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] && _tvl_offer $'/I\n/Q\n--help\n--version'
}

# remrun under its own name: the help switches (under a host command's name it is free text).
_remrun() {
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] && _tvl_offer $'/?\n--help\n--version'
}

complete -F _talvane talvane
complete -F _tvldebug tvldebug
complete -F _qsubmit qsubmit
complete -F _remrun remrun
