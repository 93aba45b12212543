# Shared by run.sh and test.sh: install the Debian packages the game needs,
# then configure and build one build folder. Source it; do not run it.

YUNLEI_PACKAGES=(
  build-essential cmake pkg-config
  libogre-1.12-dev ogre-1.12-tools
  libcegui-mk2-dev libcegui-mk2-data libfreetype-dev
  libois-dev libsdl2-dev libopenal-dev libsndfile1-dev libtinyxml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei fonts-dejavu-core
  libx11-dev zlib1g-dev libgl1-mesa-dri libglx-mesa0
  xvfb xauth xdotool x11-apps python3
)

yunlei_install_packages() {
  local missing=()
  local p
  for p in "${YUNLEI_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# yunlei_build <build-dir> [cmake options...]
yunlei_build() {
  local dir=$1
  shift
  cmake -S "$YUNLEI_ROOT" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j8
}
