#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as ./ubra package makes it (cpack with the build's CPack configuration): the
# plugin file and the copyright file in machine-readable form and nothing else, the maintainer it
# was given, the libnymea1 range that README states, and nymead loads the plugin from the
# unpacked package (tst_deploy.sh). dpkg-shlibdeps is left out: this build's libraries are the
# test build's, not a device's.
#   tst_package.sh BUILD_DIR
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
. "$top/tests/shared/checks.sh" package

maintainer="Test Maintainer <maintainer@example.org>"
cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF \
    -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer" >"$tmp/cpack.log" 2>&1 \
    || { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$tmp"/out/*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
if [ "$(field Package)" = nymea-plugin-ubra ] && [ "$(field Maintainer)" = "$maintainer" ]; then
    pass "package nymea-plugin-ubra, maintainer as given"
else
    fail "package $(field Package), maintainer $(field Maintainer)"
fi

depends=$(field Depends)
range=$(grep -oE 'libnymea1 \(>= [0-9.]+\), libnymea1 \(<< [0-9.]+\)' <<<"$depends" || true)
if [ -n "$range" ] && grep -qF "\`$range\`" "$top/README.md"; then
    pass "it depends on $range, as README says"
else
    fail "Depends: $depends; README: $(grep -oE 'libnymea1 \([^`]*' "$top/README.md" | tr '\n' ' ')"
fi
case ", $depends," in
    *", libcurl4 (>= "*) pass "it depends on libcurl4, which the plugin file links" ;;
    *) fail "Depends without libcurl4: $depends" ;;
esac

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sort)
plugins=./usr/lib/$(gcc -dumpmachine)/nymea/plugins
expected=$(printf '%s\n' "-rw-r--r-- $plugins/libnymea_integrationpluginubra.so" \
                         "-rw-r--r-- $plugins/translations/79a85772-caf0-4ff7-a729-782d6cf9c905-de.qm" \
                         "-rw-r--r-- ./usr/share/doc/nymea-plugin-ubra/copyright" | sort)
if [ "$files" = "$expected" ]; then
    pass "the plugin file, its German translation and the copyright file, all 0644, and nothing else"
else
    fail "files: $files"
fi

dpkg-deb -x "$deb" "$tmp/root"
copyright=$tmp/root/usr/share/doc/nymea-plugin-ubra/copyright
if head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        && grep -qx 'Files: \*' "$copyright" && grep -qx 'License: GPL-3.0-or-later' "$copyright" \
        && grep -q '/usr/share/common-licenses/GPL-3' "$copyright" \
        && [ "$(grep -c '^License: GPL-3.0-or-later$' "$copyright")" = 2 ] \
        && grep -rqh 'SPDX-License-Identifier: GPL-3.0-or-later' "$top/plugin" "$top/network"; then
    pass "the copyright file is machine-readable and names the sources' licence, GPL-3.0-or-later"
else
    fail "copyright file: $(head -n 3 "$copyright" | tr '\n' '|')"
fi

if "$top/tests/deploy/tst_deploy.sh" "$build" "$deb" >"$tmp/deploy.log" 2>&1; then
    pass "nymead loads the plugin from the unpacked package"
else
    fail "nymead and the unpacked package: $(tail -n 5 "$tmp/deploy.log")"
fi

finish
