# SPDX-License-Identifier: GPL-2.0-or-later
# bash completion for tarnquill-cli                          -*- shell-script -*-

_tarnquill_cli_commands="load isp-on isp-off erase program read auto mcus save report speed view
  diagnose verify store-port"
_tarnquill_cli_options="--port --yes --no --trace --verbose --record --repeat --help"
# The value of --kind or --fill given to the command whose file is at
# word $1, or nothing.
_tarnquill_cli_file_kind()
{
    local i option=$2
    for ((i = $1 + 1; i < ${#words[@]}; i++)); do
        case ${words[i]} in
            "$option") echo "${words[i + 1]}"; return ;;
            "$option"=*) echo "${words[i]#*=}"; return ;;
            -*) ;;
            *) [[ " $_tarnquill_cli_commands " == *" ${words[i]} "* ]] && return ;;
        esac
    done
}

# The port: the program itself says what completes it, from its table of
# port back-ends (their forms, the devices there are, each back-end's
# NAME=VALUE options after "NAME:"); a line "file HEAD" asks for file names
# after HEAD.
_tarnquill_cli_port()
{
    local port=$1 line file program
    program=$(command -v -- "${words[0]}") || program=tarnquill-cli
    while IFS= read -r line; do
        if [[ $line == "file "* ]]; then
            local head=${line#file }
            while IFS= read -r file; do COMPREPLY+=("$head$file"); done \
                < <(compgen -f -- "${port#"$head"}")
        else
            COMPREPLY+=("$line")
        fi
    done < <("$program" --complete-port "$port" 2>/dev/null)
    # Options go on after a comma, and a form ending in ":" takes options.
    [[ $port == *:* || ${COMPREPLY[*]} == *: || ${COMPREPLY[*]} == *:\ * ]] && compopt -o nospace
    __ltrim_colon_completions "$port"
}

_tarnquill_cli()
{
    local cur prev words cword
    _init_completion -n =: || return

    if [[ $cur == --port=* ]]; then
        local value=${cur#--port=}
        cur=$value
        _tarnquill_cli_port "$value"
        return
    fi

    # The command the current word belongs to: the last one before it.
    local i command="" commandAt=0
    for ((i = 1; i < cword; i++)); do
        if [[ " $_tarnquill_cli_commands " == *" ${words[i]} "* ]]; then
            case ${words[i - 1]} in
                --port | --record | --kind | --mcu | --fill | --company | --set) ;;
                load | save) [[ $commandAt -eq $((i - 1)) ]] || { command=${words[i]}; commandAt=$i; } ;;
                *) command=${words[i]}; commandAt=$i ;;
            esac
        fi
    done

    case $prev in
        --port)
            _tarnquill_cli_port "$cur"
            return
            ;;
        --record)
            _filedir
            return
            ;;
        --kind)
            COMPREPLY=($(compgen -W "hex bank bin" -- "$cur"))
            return
            ;;
        --fill)
            COMPREPLY=($(compgen -W "32k 60k 64k 128k bin" -- "$cur"))
            return
            ;;
        --mcu | --company | --set)
            return
            ;;
        load)
            case $(_tarnquill_cli_file_kind "$((cword - 1))" --kind) in
                hex) _filedir hex ;;
                bank) _filedir 'h0[0-3]' ;;
                bin) _filedir bin ;;
                *) _filedir '@(hex|h0[0-3]|bin)' ;;
            esac
            return
            ;;
        save)
            case $(_tarnquill_cli_file_kind "$((cword - 1))" --fill) in
                bin) _filedir bin ;;
                "") _filedir '@(hex|bin)' ;;
                *) _filedir hex ;;
            esac
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local own=""
        case $command in
            load) own="--kind --mcu" ;;
            save) own="--fill" ;;
            report) own="--company" ;;
            speed) own="--detect --set" ;;
            store-port) own="--clear" ;;
        esac
        COMPREPLY=($(compgen -W "$_tarnquill_cli_options $own" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -W "$_tarnquill_cli_commands" -- "$cur"))
} &&
    complete -F _tarnquill_cli tarnquill-cli

# ex: filetype=sh
