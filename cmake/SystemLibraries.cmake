# The Debian-packaged libraries that protocols and formats come from, imported once here, before
# any folder is added, so that every target that links one finds it whatever the folders' order.
find_package(PkgConfig REQUIRED)
# HTTP serving with its limits, time-outs and TLS (libmicrohttpd-dev).
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
# The certificates libmicrohttpd serves, read for their dates (libgnutls28-dev).
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
# HTTP and SMTP clients: alarm webhooks and mail, the lab's Prometheus queries (libcurl4-openssl-dev).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The web configuration's YAML and the shipped alerting rules (libyaml-cpp-dev).
pkg_check_modules(YAMLCPP REQUIRED IMPORTED_TARGET yaml-cpp)
# Password hashes with the system's crypt(3) (libxcrypt, libcrypt-dev).
pkg_check_modules(LIBCRYPT REQUIRED IMPORTED_TARGET libcrypt)
