#!/usr/bin/env bash
# Builds qelth_VERSION_ARCH.deb from the build folder with Debian's own tools:
# cmake --install into a tree under /usr, dpkg-shlibdeps for the libraries the
# program links, dpkg-gencontrol for the control file, dpkg-deb for the
# archive.
#
#   packaging/make-deb.sh BUILD_DIR VERSION RELEASE_DATE OUTPUT_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
released=$3
output=$(cd "$4" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "$build/deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$work/debian" "$root"

DESTDIR=$root cmake --install "$build" --prefix /usr --component qelth >/dev/null

# As dh_strip and dh_compress leave them: the program without its symbols,
# the manual page and the changelog compressed without a time stamp.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/qelth"
gzip -9n "$root/usr/share/man/man6/qelth.6"
doc=$root/usr/share/doc/qelth
mkdir -p "$doc"
cp "$here/debian/copyright" "$doc/copyright"
maintainer=$(sed -n 's/^Maintainer: //p' "$here/debian/control")
{
    echo "qelth ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- $maintainer  $(LC_ALL=C date -u -R -d "$released")"
} >"$work/debian/changelog"
gzip -9nc "$work/debian/changelog" >"$doc/changelog.gz"
cp "$here/debian/control" "$work/debian/control"

# Files 0644, folders and the program 0755, whatever the umask was.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/qelth"

(
    cd "$work"
    dpkg-shlibdeps -Tdebian/substvars "root/usr/bin/qelth"
    mkdir -p root/DEBIAN
    dpkg-gencontrol -pqelth -v"$version" -Tdebian/substvars -Proot
    (cd root && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum) >root/DEBIAN/md5sums
    chmod 0644 root/DEBIAN/control root/DEBIAN/md5sums
)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
package=$output/qelth_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "qelth: built $package"
