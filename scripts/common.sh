# Shared by the scripts: where things are, and installing what is missing.
GLYPHWRIGHT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$GLYPHWRIGHT_ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

package_missing() {
  ! dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs the Debian packages named, only those not installed yet.
install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if package_missing "$pkg"; then missing+=("$pkg"); fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  echo "installing (apt-get): ${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Whether Wine's 32-bit side runs here: some virtual machines run 64-bit code
# only, and there no 32-bit program starts at all. Prints why not.
wine_runs() {
  local said
  said=$(wine --version 2>&1) && return 0
  echo "${said##*$'\n'}"
  return 1
}

# Wine's 64-bit loader: where the 32-bit side cannot run, it runs the 64-bit
# Windows tree (the engine and the companion) in the window's stead.
WINE64=/usr/lib/wine/wine64
wine64_runs() { "$WINE64" --version >/dev/null 2>&1; }

# The exit code of a test script that could not run here (as automake's).
SKIPPED_STATUS=77

# Wine's own fonts, in the prefix's Fonts folder: the window's MS Sans Serif,
# and Marlett, which draws the caption buttons (without it the close box is an "r").
WINE_FONTS_DIR=/usr/share/wine/fonts

# Makes the project's own Wine prefix once; later runs find it ready. Its
# windows are unmanaged: with no window manager (Xvfb) Wine otherwise waits
# about 2 s for every top-level window it destroys. The fonts are looked at
# every time, so that a prefix made without them gets them too.
prepare_wine_prefix() {
  local loader=${1:-wine}
  local marker="$WINEPREFIX/.glyphwright-ready"
  if [ ! -f "$marker" ]; then
    mkdir -p "$WINEPREFIX"
    # A server of this prefix already up would never let the wait below end.
    wineserver -k >/dev/null 2>&1 || true
    # The 32-bit side's prefix is 32-bit only, even where Wine's 64-bit side is installed too.
    local arch=win64
    [ "$loader" = wine ] && arch=win32
    WINEARCH=$arch "$loader" wineboot --init </dev/null >/dev/null 2>&1 || true
    "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    wineserver -w || true
    touch "$marker"
  fi
  [ -d "$WINE_FONTS_DIR" ] || install_packages fonts-wine
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  local font
  for font in "$WINE_FONTS_DIR"/*; do
    [ -e "$fonts/${font##*/}" ] || cp "$font" "$fonts/"
  done
}
