# The enable links of kalvora-log@.service's instances, one path a line; Packaging.cmake puts this
# text into every maintainer script. An administrator enables the instances with
# `systemctl enable kalvora-log@NAME`: deb-systemd-helper records only the links it made itself,
# so these are looked up where systemctl makes them.
kalvora_enable_links() {
    for link in "${DPKG_ROOT:-}"/etc/systemd/system/*.wants/kalvora-log@?*.service \
        "${DPKG_ROOT:-}"/etc/systemd/system/*.requires/kalvora-log@?*.service; do
        if [ -L "$link" ]; then printf '%s\n' "$link"; fi
    done
}
