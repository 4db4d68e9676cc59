# The Debian package: `cpack -G DEB` in a build tree packs what `cmake --install` puts under /usr.
set(CPACK_PACKAGE_NAME vpn-korvi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VPN KORVI")
set(CPACK_PACKAGE_CONTACT "VPN KORVI <support@korvi.example.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VPN client: a secure tunnel through proxy nodes")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop VPN client that connects through proxy nodes from links and subscriptions, as the\nsystem proxy or as a tunnel for all traffic.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries (Qt, curl, OpenSSL, GLib, the keyring library, utf8proc) as dpkg-shlibdeps
# finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The proxy core Debian ships; Xray or sing-box found on PATH serve as well.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "v2ray")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_GENERATOR DEB)
include(CPack)
