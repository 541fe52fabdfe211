# The instances of kalvora-log@.service, one unit name a line: the enabled ones, and where systemd
# runs, those it has loaded (running, failed or waiting to restart) whether enabled or not.
# Packaging.cmake puts this text into the postinst and the prerm.
kalvora_instances() {
    loaded=
    if [ -z "${DPKG_ROOT:-}" ] && [ -d /run/systemd/system ]; then
        loaded=$(systemctl --system list-units --all --plain --no-legend 'kalvora-log@*.service' \
            2>/dev/null | awk '{ print $1 }') || true
    fi
    { kalvora_enable_links | sed 's|.*/||' && printf '%s\n' "$loaded"; } |
        grep '^kalvora-log@..*\.service$' | sort -u || true
}
