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

# Makes the project's own Wine prefix once; later runs find it ready. Its
# windows are unmanaged: with no window manager (Xvfb) Wine otherwise waits
# about 2 s for every top-level window it destroys.
prepare_wine_prefix() {
  local marker="$WINEPREFIX/.glyphwright-ready"
  [ -f "$marker" ] && return 0
  mkdir -p "$WINEPREFIX"
  # A server of this prefix already up would never let the wait below end.
  wineserver -k >/dev/null 2>&1 || true
  wineboot --init </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wineserver -w || true
  touch "$marker"
}
