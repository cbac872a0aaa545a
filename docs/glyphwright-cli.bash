# bash completion for glyphwright-cli: commands, options, charset names.
# Installed to share/bash-completion/completions/glyphwright-cli.

_glyphwright_cli_options=(
  --from --to --dry-run --changed --face --skip-face --undo-log
  --charset -c --count --include-zero -l --files-with-records -L --files-without-records
  -r --recursive -H --with-filename --no-filename --files-from -0 --null-list
  -Z --null --json -E --encoding --include --exclude --exclude-dir --max-depth -j --threads -h --help --version
)
_glyphwright_cli_charsets=(
  ALL ANSI_CHARSET DEFAULT_CHARSET SYMBOL_CHARSET SHIFTJIS_CHARSET HANGEUL_CHARSET GB2312_CHARSET
  CHINESEBIG5_CHARSET OEM_CHARSET JOHAB_CHARSET HEBREW_CHARSET ARABIC_CHARSET GREEK_CHARSET
  TURKISH_CHARSET VIETNAMESE_CHARSET THAI_CHARSET EASTEUROPE_CHARSET RUSSIAN_CHARSET MAC_CHARSET
  BALTIC_CHARSET
)

_glyphwright_cli() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $previous in
    --from | --to | --charset)
      mapfile -t COMPREPLY < <(compgen -W "${_glyphwright_cli_charsets[*]}" -- "${current^^}")
      return
      ;;
    -E | --encoding)
      mapfile -t COMPREPLY < <(compgen -W "auto cp874 cp932 cp936 cp949 cp950 cp1250 cp1251 cp1252 cp1253 cp1254 cp1255 cp1256 cp1257 cp1258 cp1361" -- "${current,,}")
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
    mapfile -t COMPREPLY < <(compgen -W "${_glyphwright_cli_options[*]}" -- "$current")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$current")
  fi
}
complete -o filenames -F _glyphwright_cli glyphwright-cli glyphwright-cli.exe
