# The desktop integration files and the packages: the validators a software centre and the
# desktop run, the icons against their drawing, and the Debian package and archive themselves
# (lintian, dependencies, the relocatable archive).
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)

add_test(NAME lint.desktop_entry
         COMMAND ${DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/data/app.tessary.desktop.desktop)
# Both tools exit 0 on a hint or a pedantic remark; every remark fails the test.
set_tests_properties(lint.desktop_entry PROPERTIES FAIL_REGULAR_EXPRESSION ": (error|warning|hint): ")
add_test(NAME lint.metainfo
         COMMAND ${APPSTREAMCLI} validate --pedantic --no-net --explain
                 ${PROJECT_BINARY_DIR}/data/app.tessary.desktop.metainfo.xml)
set_tests_properties(lint.metainfo PROPERTIES PASS_REGULAR_EXPRESSION "Validation was successful\\.")
add_test(NAME lint.icons COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-icons --check)
set_tests_properties(lint.desktop_entry lint.metainfo lint.icons PROPERTIES LABELS lint)

add_test(NAME package.deb_and_archive
         COMMAND ${Python3_EXECUTABLE} -m unittest -v tests.package.test_package
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(package.deb_and_archive PROPERTIES
  ENVIRONMENT "TESSARY_BUILD_DIR=${PROJECT_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
  LABELS "lint;package" TIMEOUT 600 COST 150)

# scripts/release's key check (before any build) and the release document's merge of targets.
add_test(NAME package.release_script
         COMMAND ${Python3_EXECUTABLE} -m unittest -v tests.package.test_release
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(package.release_script PROPERTIES
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1" LABELS "lint;package" TIMEOUT 300)

# scripts/apt-repository's signed repository, read by apt-get with a private state.
add_test(NAME package.apt_repository
         COMMAND ${Python3_EXECUTABLE} -m unittest -v tests.package.test_apt_repository
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(package.apt_repository PROPERTIES
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1" LABELS "lint;package" TIMEOUT 300)
