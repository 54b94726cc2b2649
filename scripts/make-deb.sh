#!/usr/bin/env bash
# Builds the Debian package zarpel_<version>_<arch>.deb from this tree with dpkg-deb: a
# release build of its own (prefix /usr), installed stripped into a staging folder, with the
# copyright, changelog, control file and checksums Debian asks for.
#
#   scripts/make-deb.sh [BUILD_DIR [OUT_DIR]]     (defaults: build-deb and the tree's top)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build-deb}")
out=$(realpath -m "${2:-$here}")
maintainer=${ZARPEL_MAINTAINER:-"The Zarpel developers <zarpel@example.org>"}

# Debian's compiler and linker flags, all hardening on (fortified functions, stack
# protector, read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DZARPEL_TESTS=OFF -DZARPEL_WERROR=OFF >/dev/null
cmake --build "$build" --target zarpel mazetool mazefile manpages
version=$(sed -n 's/.*VERSION = "\([^"]*\)".*/\1/p' "$here/src/version.h")
arch=$(dpkg --print-architecture)
# Staged where dpkg-shlibdeps expects a package's files: debian/<package> beside a
# debian/control that stands in for a source package's.
pkg="$build/package"
stage="$pkg/debian/zarpel"
rm -rf "$pkg"
DESTDIR="$stage" cmake --install "$build" --strip >/dev/null

doc="$stage/usr/share/doc/zarpel"
rm -f "$doc/LICENSE" "$doc/NOTICE"  # their text is in the copyright file
cp "$here/packaging/debian/copyright" "$doc/copyright"
sed -e "s/@VERSION@/$version/" -e "s/@MAINTAINER@/$maintainer/" \
    "$here/packaging/debian/changelog.in" | gzip -9n >"$doc/changelog.gz"

# As Debian strips its programs: no symbols, no compiler notes.
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
    "$stage/usr/games/zarpel" "$stage/usr/games/mazetool"
mkdir -p "$stage/DEBIAN"
printf 'Source: zarpel\n\nPackage: zarpel\nArchitecture: any\n' >"$pkg/debian/control"
depends=$(cd "$pkg" && dpkg-shlibdeps -O debian/zarpel/usr/games/zarpel debian/zarpel/usr/games/mazetool |
          sed -n 's/^shlibs:Depends=//p')

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/games/zarpel" "$stage/usr/games/mazetool"
(cd "$stage" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum) >"$stage/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: zarpel
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: games
Priority: optional
Homepage: https://zarpel.example.org/
Description: worm game in walled mazes against the clock
 A worm runs through walled mazes, eats, jumps through transporters, takes
 stairs between eleven levels and races a countdown. Zarpel is a faithful port
 of a 1990s DOS action game: the same rules and pace, the same screens in three
 video modes (CGA, EGA and 256 colours) and the same PC-speaker music, in a
 sharp, resizable window.
 .
 The mazes can be drawn in any text editor and packed with the included
 mazetool.
CONTROL
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
mkdir -p "$out"
deb="$out/zarpel_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
