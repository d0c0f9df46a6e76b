#!/usr/bin/env bash
# Builds the Debian package build-deb/k480cfg4_<version>_<arch>.deb (Release, no sanitizers,
# no tests, installed under /usr) and checks it: it holds exactly what `cmake --install` puts
# in place, among that the programs, the data files and the manual pages, and its control
# file names the packages it depends on. Prints the package's path.
set -eu
cd "$(dirname "$0")/.."
B=build-deb
cmake -S . -B $B -DCMAKE_BUILD_TYPE=Release -DK480_SANITIZE=OFF -DK480_TESTS=OFF -DK480_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build $B -j"$(nproc)" >/dev/null
rm -f $B/k480cfg4_*.deb
(cd $B && cpack -G DEB >cpack.log 2>&1) || { cat $B/cpack.log; exit 1; }
deb=$(ls $B/k480cfg4_*.deb)
status=0
# The package's files and links, and those of an install of the same build.
packed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install $B >/dev/null
installed=$(cd "$stage" && find . ! -type d | sed 's|^\./|/|' | sort)
[ "$packed" = "$installed" ] ||
    { echo "$deb differs from the install:"; diff <(echo "$installed") <(echo "$packed"); status=1; }
for f in /usr/bin/k480cfg4 /usr/bin/deks4 /usr/bin/k480sim /usr/bin/k480fleet /usr/share/k480cfg4/k480std4.xml \
         /usr/share/k480cfg4/lumicor4.xsl /usr/share/k480cfg4/k480cfg4.html \
         /usr/share/man/man1/k480cfg4.1.gz /usr/share/man/man1/deks4.1.gz \
         /usr/share/man/man1/k480sim.1.gz /usr/share/man/man1/k480fleet.1.gz \
         /usr/share/doc/k480cfg4/README.md; do
    grep -qx "$f" <<<"$packed" || { echo "$deb lacks $f"; status=1; }
done
info=$(dpkg-deb -I "$deb")
for field in "Package: k480cfg4" "Section: utils" "Maintainer: " "Version: "; do
    grep -q "^ $field" <<<"$info" || { echo "$deb: no '$field' in the control file"; status=1; }
done
depends=$(grep "^ Depends: " <<<"$info" | sed 's/^ Depends: //' || true)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for p in libc6 libstdc++6 libncursesw6 libexpat1 libxslt1.1 libxml2 libsqlite3-0 libpq5 libsodium23; do
    grep -qxF "$p" <<<"$names" || { echo "$deb: Depends lacks $p: $depends"; status=1; }
done
echo "$deb"
exit $status
