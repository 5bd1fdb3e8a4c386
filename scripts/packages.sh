# Sourced by the other scripts: makes sure the Debian packages a step needs are installed.
# As root it installs what is missing with apt-get; otherwise it says what to install and fails.

# require_packages PACKAGE... — each package is checked with dpkg.
require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
      apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}

# What building KAV needs.
# (libutf8proc-dev: the Unicode tables of -E; libgs10-common: the Adobe Glyph List, gs_agl.ps,
# from which the glyph names of -E are generated; libharfbuzz-dev: the subsets of the faces
# that a document embeds, and the shaping of runs of complex scripts; libfontconfig-dev: the
# system's faces for the characters the body fonts lack; libfribidi-dev: the order of the
# characters of right-to-left lines; zlib1g-dev: the PDF's deflated streams; pkgconf finds them.)
BUILD_PACKAGES=(g++ make cmake pkgconf fonts-urw-base35 libutf8proc-dev libgs10-common libharfbuzz-dev libfontconfig-dev libfribidi-dev zlib1g-dev)
# What the test suite needs besides. (The fonts: faces for Greek, Cyrillic, Arabic, Indic
# scripts, emoji with outlines, and the four Han forms of Noto CJK, whose subsets are embedded;
# fontconfig: fc-list and fc-cache, which set up and check the font directories of the tests;
# libharfbuzz-bin and libfribidi-bin: hb-shape, hb-view and fribidi, against which the shaped
# lines are checked; qpdf: the check of every PDF.)
TEST_PACKAGES=(libharfbuzz-bin libfribidi-bin libgtest-dev fonts-dejavu-core fonts-noto-core fonts-noto-cjk fontconfig ghostscript tmux groff-base cups cups-client printer-driver-cups-pdf poppler-utils qpdf e2fsprogs psutils mount qemu-user)
# What the Windows cross-build and its runs under Wine need besides.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 libgtest-dev ghostscript tmux)
