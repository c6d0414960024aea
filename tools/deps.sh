# Sourced by ./run and ./test: installs the Debian packages the build needs
# when one is missing (as root, with apt-get), and nothing else.
QS_PACKAGES="cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config libgtest-dev libbenchmark-dev liblua5.1-0-dev libpng-dev libfreetype-dev libjpeg-dev libbullet-dev fonts-dejavu-core libassimp-dev libsdl2-dev libxxhash-dev python3"

qs_missing_packages() {
  local missing="" p
  for p in $QS_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "$missing"
}

qs_ensure_packages() {
  local missing
  missing=$(qs_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$missing (run as root, or install them with apt-get)" >&2
    return 1
  fi
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing
}

qs_jobs() {
  nproc 2>/dev/null || echo 2
}

# CMake flags that put ccache in front of the compilers when it is installed.
qs_launcher() {
  command -v ccache >/dev/null 2>&1 &&
    echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  return 0
}

# The compiler cache's settings for the project's builds: paths are hashed
# relative to the source root, so that a clone in another folder reuses what
# an earlier build stored; the test programs' precompiled header is cached
# too.
qs_ccache_env() {
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
}
