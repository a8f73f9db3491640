# Shared by the project's scripts.

# Labels (test folders) whose tests also run under ThreadSanitizer.
K3V_TSAN_LABELS="Platform|Support|ComClass|SharedSrc|Sources|Tools"

section() { printf '\n==== %s ====\n' "$*"; }

K3V_PACKAGES=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev socat
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libxml2-dev libboost-regex-dev libsodium-dev qt6-base-dev libgl-dev
  fonts-dejavu-core qt6-qpa-plugins)

k3v_install_packages() {
  local missing=()
  for p in "${K3V_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
    exit 1
  fi
  section "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# k3v_configure DIR [cmake options...]
k3v_configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
