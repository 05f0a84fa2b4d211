# What `cmake --install` places, and the Debian package and relocatable archive CPack makes of
# the same tree (`cpack` in the build directory; scripts/release for a release). Included by the
# top-level CMakeLists.txt when the executable is built.
include(GNUInstallDirs)

set(TESSARY_AUTHORS "Tessary Labs" CACHE STRING "Maker of the application (package metadata)")
set(TESSARY_MAINTAINER "Tessary Labs <desktop@${TESSARY_SITE_HOST}>" CACHE STRING
    "Maintainer of the Debian package: name <address>")
set(TESSARY_APP_ID "app.tessary.desktop")
set(PACKAGE_DATA ${PROJECT_BINARY_DIR}/data)

# The release notes live in the AppStream file; its newest release must be this build's version,
# so the software centre, the Debian changelog and `tessary --version` never disagree.
set(METAINFO_IN ${PROJECT_SOURCE_DIR}/data/${TESSARY_APP_ID}.metainfo.xml.in)
file(READ ${METAINFO_IN} metainfo_text)
string(REGEX MATCH "<release version=\"([^\"]+)\"" newest_release "${metainfo_text}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "the newest release in ${METAINFO_IN} is '${CMAKE_MATCH_1}', not the "
                      "project's version ${PROJECT_VERSION}: add the release there")
endif()
configure_file(${METAINFO_IN} ${PACKAGE_DATA}/${TESSARY_APP_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/copyright ${PACKAGE_DATA}/copyright @ONLY)

# Debian wants its changelog and manual pages compressed, without a time stamp in the gzip
# header (-n), so that the same sources make the same package.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${PACKAGE_DATA}/changelog.gz
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/debian-changelog
          ${PACKAGE_DATA}/${TESSARY_APP_ID}.metainfo.xml ${TESSARY_MAINTAINER} ${PACKAGE_DATA}/changelog
  COMMAND ${GZIP} -9nf ${PACKAGE_DATA}/changelog
  DEPENDS ${PACKAGE_DATA}/${TESSARY_APP_ID}.metainfo.xml ${PROJECT_SOURCE_DIR}/scripts/debian-changelog
  VERBATIM)
add_custom_command(
  OUTPUT ${PACKAGE_DATA}/tessary.1.gz
  COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/data/tessary.1 > ${PACKAGE_DATA}/tessary.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/tessary.1)
add_custom_target(package_data ALL DEPENDS ${PACKAGE_DATA}/changelog.gz ${PACKAGE_DATA}/tessary.1.gz)

install(TARGETS tessary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${TESSARY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PACKAGE_DATA}/${TESSARY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon theme's folders for the sizes the configuration names (128x128@2x is the 128 icon at
# scale 2), and the drawing itself for every other size.
set(ICON_THEME ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(icon "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;128x128@2")
  list(GET icon 0 file)
  list(GET icon 1 folder)
  install(FILES icons/${file} DESTINATION ${ICON_THEME}/${folder}/apps RENAME ${TESSARY_APP_ID}.png)
endforeach()
install(FILES icons/icon.svg DESTINATION ${ICON_THEME}/scalable/apps RENAME ${TESSARY_APP_ID}.svg)
# The status icon's picture while something is unread, under the name it asks the theme for.
foreach(icon "attention-32x32.png;32x32" "attention-128x128.png;128x128" "attention-128x128@2x.png;128x128@2")
  list(GET icon 0 file)
  list(GET icon 1 folder)
  install(FILES icons/${file} DESTINATION ${ICON_THEME}/${folder}/apps RENAME ${TESSARY_APP_ID}-attention.png)
endforeach()
install(FILES icons/icon-attention.svg DESTINATION ${ICON_THEME}/scalable/apps RENAME ${TESSARY_APP_ID}-attention.svg)
install(FILES ${PACKAGE_DATA}/tessary.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGE_DATA}/copyright ${PACKAGE_DATA}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Packages. The desktop database (the tessary: handler), the icon cache and the manual-page
# index are rebuilt by the file triggers of the packages that own them (desktop-file-utils,
# hicolor-icon-theme, man-db), so the package needs no maintainer scripts.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(TESSARY_TARGET linux-x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(TESSARY_TARGET linux-aarch64)
else()
  set(TESSARY_TARGET linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VENDOR "${TESSARY_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${TESSARY_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${TESSARY_SITE_HOST}/")
# The package's synopsis (Debian's rules: not starting with the package's name); the description
# below follows it in the package.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop app for the Tessary chat site")
set(CPACK_PACKAGE_DESCRIPTION
    "The Tessary chat site in a desktop window, with what a browser tab cannot\n"
    "give it: a quick question field on a global shortcut, the unread count on\n"
    "the launcher icon, notifications for new inbox items, tessary: links opened\n"
    "in the app, and signed updates.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_FILE_NAME tessary-${PROJECT_VERSION}-${TESSARY_TARGET})
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2)

# What only the Debian package installs (docs/updates.md): the marker that the package manager
# owns the installation, and, when the build is given the apt repository's keyring, that keyring
# and a sources entry naming it.
set(TESSARY_APT_KEYRING "" CACHE FILEPATH
    "OpenPGP keyring (gpg --export) of the apt repository's signing key; empty: no apt source in the package")
set(TESSARY_APT_URL "https://${TESSARY_SITE_HOST}/desktop/apt/" CACHE STRING "The apt repository's URL (https)")
set(DEB_ONLY_TREE ${PROJECT_BINARY_DIR}/deb-only)
file(REMOVE_RECURSE ${DEB_ONLY_TREE})
configure_file(${PROJECT_SOURCE_DIR}/data/package-managed/lib/tessary/package-managed
               ${DEB_ONLY_TREE}/usr/lib/tessary/package-managed COPYONLY)
if(NOT TESSARY_APT_KEYRING STREQUAL "")
  if(NOT TESSARY_APT_URL MATCHES "^https://.+/$")
    message(FATAL_ERROR "TESSARY_APT_URL '${TESSARY_APT_URL}' is not an https URL ending in /")
  endif()
  configure_file(${TESSARY_APT_KEYRING} ${DEB_ONLY_TREE}/usr/share/keyrings/tessary-archive-keyring.gpg COPYONLY)
  file(WRITE ${DEB_ONLY_TREE}/etc/apt/sources.list.d/tessary.sources
       "Types: deb\nURIs: ${TESSARY_APT_URL}\nSuites: stable\nComponents: main\n"
       "Signed-By: /usr/share/keyrings/tessary-archive-keyring.gpg\n")
  file(WRITE ${PROJECT_BINARY_DIR}/deb-control/conffiles "/etc/apt/sources.list.d/tessary.sources\n")
  # Debian's own packages must not add apt sources; a vendor's package that brings its own
  # signed-by repository is the exception lintian cannot know of (docs/packaging.md).
  file(WRITE ${DEB_ONLY_TREE}/usr/share/lintian/overrides/tessary
       "tessary: package-installs-apt-sources [etc/apt/sources.list.d/tessary.sources]\n")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_per_generator.cmake)
set(CPACK_TESSARY_DEB_ONLY_TREE ${DEB_ONLY_TREE})
set(CPACK_TESSARY_DEB_CONFFILES ${PROJECT_BINARY_DIR}/deb-control/conffiles)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
