# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE). The Debian package alone carries
# the marker that tells the shell the package manager owns the installation
# (<prefix>/lib/tessary/package-managed): such an installation never replaces its executable
# itself. The archive and the Debian package otherwise hold the same tree and the same executable.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  list(APPEND CPACK_INSTALLED_DIRECTORIES "${CPACK_TESSARY_PACKAGE_MANAGED_TREE}" "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
