#!/usr/bin/env bash
# Runs lintian on the package make deb built: errors fail, warnings and the
# rest are printed.
#
#   packaging/check-deb.sh FOLDER_WITH_THE_DEB
set -euo pipefail
folder=$1
version=$(sed -n 's/^project(qelth VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
package=$folder/qelth_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[ -f "$package" ] || { echo "check-deb: no $package (make deb)" >&2; exit 1; }
echo "lintian $package"
lintian --fail-on error --info --display-info "$package"
echo "check-deb: lintian reports no errors"
