#!/usr/bin/env bash
# Makes the Debian package with ./package.sh and checks it: every file is in it, lintian finds no
# error, both menu entries and the systemd unit are valid, every file that the help texts, the
# manual pages and the manual name is in it, and the programs run from the package unpacked into
# a scratch folder.
#   package_test.sh SOURCE_DIR WORK_DIR VERSION "PROGRAMS BUILT IN THIS TREE"
set -euo pipefail
source_dir=$1
work=$2
version=$3
read -r -a built <<<"$4"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
is_built() { [[ " ${built[*]} " == *" $1 "* ]]; }

rm -rf "$work/out" "$work/root"
mkdir -p "$work/out" "$work/root"
KALVORA_PACKAGE_BUILD="$work/build" "$source_dir/package.sh" "$work/out"
deb="$work/out/kalvora_${version}_amd64.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }

echo "=== contents"
expected=(
    /usr/bin/kalvora /usr/bin/kalvora-chamber-sim
    /usr/share/applications/kalvora.desktop
    /usr/share/icons/hicolor/scalable/apps/kalvora.svg
    /usr/share/man/man1/kalvora.1.gz /usr/share/man/man1/kalvora-chamber-sim.1.gz
    /usr/share/doc/kalvora/README.md /usr/share/doc/kalvora/copyright
    /usr/share/doc/kalvora/changelog.gz /usr/share/doc/kalvora/quickstart.md
    /usr/share/doc/kalvora/events.md /usr/share/doc/kalvora/http-api.md
    /usr/lib/systemd/system/kalvora-log@.service
    /usr/lib/sysusers.d/kalvora.conf
    /usr/share/kalvora/kalvora-alerts.yml
    /usr/share/kalvora/monitoring/prometheus.yml /usr/share/kalvora/monitoring/alertmanager.yml
    /usr/share/kalvora/monitoring/kalvora-targets.yml /usr/share/kalvora/monitoring/kalvora-alerts.yml
    /etc/kalvora/example.conf /etc/kalvora/ports.conf /etc/kalvora/audit.conf
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/kalvora.png")
done
# The command-line and chart tools are built in their own folders; a tree without them makes a
# package without them, and this test says so instead of failing.
for tool in kalvora-cli kalvora-plot; do
    if is_built "$tool"; then
        expected+=("/usr/bin/$tool" "/usr/share/man/man1/$tool.1.gz")
        [ "$tool" = kalvora-cli ] && expected+=(/usr/share/man/man5/kalvora.conf.5.gz)
        [ "$tool" = kalvora-plot ] && expected+=(/usr/share/applications/kalvora-plot.desktop)
    else
        echo "NOTE: $tool is expected in the package, but this tree does not build it yet"
    fi
done
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||')
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$listing" || fail "$file is not in the package"
done
conffiles=$(dpkg-deb -I "$deb" conffiles)
for file in /etc/kalvora/example.conf /etc/kalvora/ports.conf /etc/kalvora/audit.conf; do
    grep -qxF "$file" <<<"$conffiles" || fail "$file is not a conffile"
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-liberation libqt6core6 libc6 libjs-dygraphs; do
    [[ "$depends" == *"$package"* ]] || fail "Depends lacks $package: $depends"
done

echo "=== lintian"
lintian_output=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -n "$lintian_output" ] && echo "$lintian_output"
grep -q '^E: ' <<<"$lintian_output" && fail "lintian reports errors"

dpkg -x "$deb" "$work/root"
root=$work/root

echo "=== references in the help texts, the manual pages and the manual"
# Each page, manual page, link and `man NAME` that the help, the manual pages and the pages name
# is in the package, read from the built files and the unpacked programs.
printf '%s\n' "$listing" >"$work/listing"
python3 "$source_dir/tests/package/manual_references.py" "$root" "$work/listing" "$source_dir" ||
    fail "references to files the package does not hold (above)"

echo "=== desktop entries"
for entry in "$root"/usr/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
done

echo "=== systemd unit"
unit=$root/usr/lib/systemd/system/kalvora-log@.service
probe=$work/probe.service
printf '[Service]\nExecStart=/bin/true\n' >"$probe"
if ! command -v systemd-analyze >/dev/null || ! systemd-analyze verify --man=no "$probe" >/dev/null 2>&1
then
    echo "SKIPPED: systemd-analyze cannot verify units in this environment"
else
    # The unit names the installed program; verify it against the unpacked one (or, while the
    # tool is not built here, against /bin/true). Warnings count as failures.
    cli=/bin/true
    is_built kalvora-cli && cli=$root/usr/bin/kalvora-cli
    mkdir -p "$work/unit"
    sed "s|/usr/bin/kalvora-cli|$cli|" "$unit" >"$work/unit/kalvora-log@.service"
    verify_output=$(systemd-analyze verify --man=no "$work/unit/kalvora-log@.service" 2>&1) ||
        fail "systemd-analyze verify"
    [ -z "$verify_output" ] || fail "systemd-analyze verify: $verify_output"
fi

echo "=== manual pages against the programs"
# Every option of `log --help` is in kalvora-cli(1) and kalvora.conf(5), and every option those
# pages name is one the program takes: read both from the built files.
if is_built kalvora-cli; then
    cli_bin=$root/usr/bin/kalvora-cli
    for page in man1/kalvora-cli.1 man5/kalvora.conf.5; do
        zcat "$root/usr/share/man/$page.gz" >"$work/$(basename "$page")"
        documented=$(python3 "$source_dir/packaging/manual-pages.py" options "$work/$(basename "$page")")
        help_options=$(QT_QPA_PLATFORM=offscreen "$cli_bin" log --help |
            grep -oE '^  (-[a-z], )?--[a-z][a-z0-9-]*' | sed 's/.*--/--/' | grep -vx -- '--help')
        for option in $help_options; do
            [ "$page" = man5/kalvora.conf.5 ] && [ "$option" = --config ] && continue
            grep -qx -- "$option" <<<"$documented" || fail "$page lacks log's $option"
        done
        for option in $documented; do
            [ "$option" = --help ] || [ "$option" = --version ] && continue
            # Taken by some command: its --help then answers 0; an unknown option exits 2. The
            # "1" is the value of an option that takes one, and a spare argument after a flag.
            taken=no
            value=1
            [ "$option" = --config ] && value=/dev/null # read before the options are
            for command in log lab scan read alarm-test write-program set-point "audit show"; do
                # shellcheck disable=SC2086 # "audit show" is a command and its action
                if QT_QPA_PLATFORM=offscreen "$cli_bin" $command "$option" "$value" --help \
                    >/dev/null 2>&1; then taken=yes; break; fi
            done
            [ $taken = yes ] || fail "$page names $option, which kalvora-cli does not take"
        done
    done
    zcat "$root/usr/share/man/man1/kalvora-cli.1.gz" | grep -q '^\.SH EXIT STATUS' ||
        fail "kalvora-cli(1) has no EXIT STATUS"
fi

echo "=== the service's user and group"
# The postinst makes them with systemd-sysusers from the packaged file; do the same into a
# scratch root and read them back.
dpkg-deb -e "$deb" "$work/control"
grep -q "systemd-sysusers.*kalvora.conf" "$work/control/postinst" ||
    fail "postinst does not run systemd-sysusers kalvora.conf"
if command -v systemd-sysusers >/dev/null; then
    sysroot=$work/sysroot
    rm -rf "$sysroot" && mkdir -p "$sysroot/etc"
    printf 'root:x:0:\ndialout:x:20:\n' >"$sysroot/etc/group"
    printf 'root:x:0:0:root:/root:/bin/bash\n' >"$sysroot/etc/passwd"
    systemd-sysusers --root="$sysroot" "$root/usr/lib/sysusers.d/kalvora.conf" ||
        fail "systemd-sysusers refuses kalvora.conf"
    grep -q '^kalvora:x:[0-9]*:[0-9]*:.*:/var/lib/kalvora:/usr/sbin/nologin$' "$sysroot/etc/passwd" ||
        fail "no system user kalvora: $(cat "$sysroot/etc/passwd")"
    grep -q '^kalvora:x:' "$sysroot/etc/group" || fail "no group kalvora"
    grep -q '^dialout:x:20:.*kalvora' "$sysroot/etc/group" || fail "kalvora is not in dialout"
else
    echo "SKIPPED: no systemd-sysusers here"
fi
grep -qx "User=kalvora" "$unit" || fail "the unit does not run as the user kalvora"
grep -q "^DynamicUser=yes" "$unit" && fail "the unit still runs as a dynamic user"

echo "=== maintainer scripts: the logger's instances"
# The packaged scripts run as dpkg runs them for an install, an upgrade and a purge, with
# systemctl, deb-systemd-invoke, deb-systemd-helper and systemd-sysusers stubbed on PATH to record
# their calls (not deb-systemd-helper's dry run: it knows no instance an administrator enabled).
# Copies of the scripts take scratch folders for /run/systemd/system, whose presence says that
# systemd runs, and /etc/systemd/system, where systemctl keeps the enable links.
stubs=$work/stubs
rm -rf "$stubs" && mkdir -p "$stubs/bin" "$stubs/scripts"
calls=$stubs/calls
loaded=$stubs/loaded # what the stubbed systemctl lists as loaded instances
for helper in systemctl deb-systemd-invoke deb-systemd-helper systemd-sysusers; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$helper" "$calls" >"$stubs/bin/$helper"
done
# shellcheck disable=SC2016 # expanded by the stub
printf '[ "$2" = list-units ] && cat "%s"\nexit 0\n' "$loaded" >>"$stubs/bin/systemctl"
chmod +x "$stubs/bin/"*
for script in postinst prerm postrm; do
    if [ -f "$work/control/$script" ]; then
        sed -e "s|/run/systemd/system|$stubs/run-systemd|g" \
            -e "s|/etc/systemd/system|$stubs/etc-systemd|g" "$work/control/$script" \
            >"$stubs/scripts/$script"
    else
        fail "the package has no $script"
        : >"$stubs/scripts/$script"
    fi
done
wants=$stubs/etc-systemd/multi-user.target.wants
# Runs the maintainer scripts given as "SCRIPT ARGUMENTS;..." with systemd running (yes) or not.
maintainer() {
    local systemd=$1 step
    shift
    rm -rf "$stubs/run-systemd" "$calls"
    [ "$systemd" = yes ] && mkdir -p "$stubs/run-systemd"
    touch "$calls"
    IFS=';' read -r -a steps <<<"$*"
    for step in "${steps[@]}"; do
        # shellcheck disable=SC2086 # a script and its arguments
        set -- $step
        PATH="$stubs/bin:$PATH" DPKG_MAINTSCRIPT_PACKAGE=kalvora \
            sh -e "$stubs/scripts/$1" "${@:2}" || fail "$step exits non-zero"
    done
}
expect_calls() { # the recorded calls, in order, one a line
    local got
    got=$(cat "$calls")
    [ "$got" = "$(printf '%s\n' "$@")" ] || fail "$1...: the scripts called: ${got:-nothing}"
}
enable_instances() {
    rm -rf "$stubs/etc-systemd" && mkdir -p "$wants"
    for name in "$@"; do
        ln -s /usr/lib/systemd/system/kalvora-log@.service "$wants/kalvora-log@$name.service"
    done
    ln -s /usr/lib/systemd/system/other.service "$wants/other.service"
}

: >"$loaded"
enable_instances
maintainer yes "postinst configure"
expect_calls "systemd-sysusers kalvora.conf" "systemctl --system daemon-reload" \
    "systemctl --system list-units --all --plain --no-legend kalvora-log@*.service"

# An upgrade restarts the running and the enabled instances on the new program.
echo "kalvora-log@bench2.service loaded active running Kalvora chamber logging (bench2)" >"$loaded"
enable_instances bench1
maintainer yes "prerm upgrade 1.0.0;postinst configure 1.0.0"
expect_calls "systemd-sysusers kalvora.conf" "systemctl --system daemon-reload" \
    "systemctl --system list-units --all --plain --no-legend kalvora-log@*.service" \
    "deb-systemd-invoke restart kalvora-log@bench1.service kalvora-log@bench2.service"

# apt-get purge with one instance enabled and running and another running only: both stopped,
# no enable link left, deb-systemd-helper's records dropped; another unit's link stays.
printf 'kalvora-log@%s.service loaded %s\n' bench1 "active running x" bench2 "failed failed x" \
    >"$loaded"
enable_instances bench1
maintainer yes "prerm remove;postrm remove;postrm purge"
expect_calls "systemctl --system list-units --all --plain --no-legend kalvora-log@*.service" \
    "deb-systemd-invoke stop kalvora-log@bench1.service kalvora-log@bench2.service" \
    "systemctl --system daemon-reload" "deb-systemd-helper purge kalvora-log@.service"
[ -e "$wants/kalvora-log@bench1.service" ] || [ -L "$wants/kalvora-log@bench1.service" ] &&
    fail "an enable link of kalvora-log@bench1 is left after the purge"
[ -L "$wants/other.service" ] || fail "the purge took another unit's enable link"

# Without systemd (a container, a chroot) nothing is stopped or reloaded; the links still go.
enable_instances bench1 bench3
maintainer no "prerm remove;postrm remove"
expect_calls
compgen -G "$wants/kalvora-log@*" >/dev/null &&
    fail "enable links left by a removal without systemd"

if [ -d /run/systemd/system ] && [ "$(id -u)" = 0 ] && [ "${KALVORA_TEST_INSTALL:-0}" = 1 ] &&
    ! dpkg-query -W kalvora >/dev/null 2>&1; then
    echo "=== install and purge on this machine's systemd (KALVORA_TEST_INSTALL=1)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null ||
        fail "apt-get install $deb"
    printf 'port=/dev/null\nchambers=1\n' >/etc/kalvora/packagetest.conf
    systemctl enable --now kalvora-log@packagetest.service >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kalvora >/dev/null ||
        fail "apt-get purge kalvora"
    rm -f /etc/kalvora/packagetest.conf
    compgen -G "/etc/systemd/system/*.wants/kalvora-log@*" >/dev/null &&
        fail "an enable link of kalvora-log@ is left after the purge"
    systemctl is-active --quiet kalvora-log@packagetest.service &&
        fail "kalvora-log@packagetest still runs after the purge"
    pgrep -u kalvora >/dev/null && fail "a process of the user kalvora runs after the purge"
else
    echo "SKIPPED: install and purge here (needs root, systemd and KALVORA_TEST_INSTALL=1)"
fi

echo "=== programs from the unpacked package"
export QT_QPA_PLATFORM=offscreen
run() {
    local expect=$1
    shift
    local output
    if ! output=$("$@" 2>&1); then
        fail "$* exits non-zero: $output"
    elif [[ "$output" != *"$expect"* ]]; then
        fail "$* does not say \"$expect\": $output"
    else
        echo "ok: $(basename "$1") ${*:2}"
    fi
}
run "kalvora $version" "$root/usr/bin/kalvora" --version
run "KALVORA_COMn" "$root/usr/bin/kalvora" --help
run "kalvora-chamber-sim $version" "$root/usr/bin/kalvora-chamber-sim" --version
run "--link PATH" "$root/usr/bin/kalvora-chamber-sim" --help
is_built kalvora-cli && run "$version" "$root/usr/bin/kalvora-cli" --version
is_built kalvora-plot && run "Usage" "$root/usr/bin/kalvora-plot" --help
for tool in kalvora-cli kalvora-plot; do
    is_built "$tool" || echo "NOTE: $tool not run: not built in this tree"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "Package $(basename "$deb") passed every check."
