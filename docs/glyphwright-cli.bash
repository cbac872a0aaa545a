# bash completion for glyphwright-cli: commands, each command's own options, charset names.
# Installed to share/bash-completion/completions/glyphwright-cli.

_glyphwright_cli_inputs=(
  -r --recursive -H --with-filename --no-filename --files-from -0 --null-list
  -Z --null --json -E --encoding --include --exclude --exclude-dir --max-depth -j --threads --face --skip-face -h --help
)
_glyphwright_cli_scan_options=(
  "${_glyphwright_cli_inputs[@]}"
  --charset -c --count --include-zero -l --files-with-records -L --files-without-records -q --quiet
)
_glyphwright_cli_rewrite_options=("${_glyphwright_cli_inputs[@]}" --from --to --dry-run --changed --undo-log)
_glyphwright_cli_undo_options=(--dry-run -h --help)
# Every option of every command, as --help lists them.
_glyphwright_cli_options=(
  "${_glyphwright_cli_scan_options[@]}" --from --to --dry-run --changed --undo-log --version
)
_glyphwright_cli_names=(
  ANSI_CHARSET DEFAULT_CHARSET SYMBOL_CHARSET SHIFTJIS_CHARSET HANGEUL_CHARSET GB2312_CHARSET
  CHINESEBIG5_CHARSET OEM_CHARSET JOHAB_CHARSET HEBREW_CHARSET ARABIC_CHARSET GREEK_CHARSET
  TURKISH_CHARSET VIETNAMESE_CHARSET THAI_CHARSET EASTEUROPE_CHARSET RUSSIAN_CHARSET MAC_CHARSET
  BALTIC_CHARSET
)

_glyphwright_cli() {
  local current=${COMP_WORDS[COMP_CWORD]} option=${COMP_WORDS[COMP_CWORD - 1]} prefix=""
  # "--to=X": bash splits the word at "=" where COMP_WORDBREAKS has it, else it stays whole.
  if [ "$current" = "=" ]; then
    current=""
  elif [ "$option" = "=" ] && [ "$COMP_CWORD" -ge 2 ]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $current == --*=* ]]; then
    option=${current%%=*}
    prefix="$option="
    current=${current#*=}
  fi
  COMPREPLY=()
  case $option in
    --from | --charset)
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "ALL ${_glyphwright_cli_names[*]}" -- "${current^^}")
      return
      ;;
    --to)
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "${_glyphwright_cli_names[*]}" -- "${current^^}")
      return
      ;;
    -E | --encoding)
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "auto cp874 cp932 cp936 cp949 cp950 cp1250 cp1251 cp1252 cp1253 cp1254 cp1255 cp1256 cp1257 cp1258 cp1361" -- "${current,,}")
      return
      ;;
    --face | --skip-face | --include | --exclude | --exclude-dir | --max-depth | -j | --threads) return ;;
    --undo-log | --files-from)
      mapfile -t COMPREPLY < <(compgen -f -- "$current")
      return
      ;;
  esac
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "scan rewrite undo -h --help --version" -- "$current")
  elif [[ $current == -* ]]; then
    local own=()
    case ${COMP_WORDS[1]} in
      scan) own=("${_glyphwright_cli_scan_options[@]}") ;;
      rewrite) own=("${_glyphwright_cli_rewrite_options[@]}") ;;
      undo) own=("${_glyphwright_cli_undo_options[@]}") ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "${own[*]}" -- "$current")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$current")
  fi
}
complete -o filenames -F _glyphwright_cli glyphwright-cli glyphwright-cli.exe
