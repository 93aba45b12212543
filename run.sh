#!/usr/bin/env bash
# Installs what is missing, builds, and starts 云垒 on the demo data.
set -euo pipefail
YUNLEI_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$YUNLEI_ROOT/cmake/setup.sh"

yunlei_install_packages
mkdir -p "$YUNLEI_ROOT/build"
yunlei_build "$YUNLEI_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The game runs in its run folder: demo data, plugins.cfg, resources.cfg, game.cfg.
cd "$YUNLEI_ROOT/build/run"
exec ./yunlei "$@"
