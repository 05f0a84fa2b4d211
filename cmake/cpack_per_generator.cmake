# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE). The Debian package alone carries
# what the install tree leaves out (cmake/install.cmake makes the tree at configure time):
#   /usr/lib/tessary/package-managed: the package manager owns this installation, which never
#     replaces its executable itself;
#   with TESSARY_APT_KEYRING, the apt repository's keyring under /usr/share/keyrings and the
#     sources entry that names it (signed-by), a conffile.
# The archive and the Debian package otherwise hold the same tree and the same executable.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALLED_DIRECTORIES "${CPACK_TESSARY_DEB_ONLY_TREE}" ".")
  if(EXISTS "${CPACK_TESSARY_DEB_ONLY_TREE}/etc/apt/sources.list.d/tessary.sources")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CPACK_TESSARY_DEB_CONFFILES}")
  endif()
endif()
