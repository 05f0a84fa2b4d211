# Tests that need the real backend: a display, a window manager and a session bus, all private to
# the test (tests/support/desktop.py starts them).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(shell_probe webkit/shell_probe.cpp)
target_link_libraries(shell_probe PRIVATE tessary_core tessary_backend)
target_compile_definitions(shell_probe PRIVATE TESSARY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

set(E2E_ENV "TESSARY_BIN=$<TARGET_FILE:tessary>;TESSARY_SHELL_PROBE=$<TARGET_FILE:shell_probe>;PYTHONDONTWRITEBYTECODE=1")
file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(test_file ${E2E_TESTS})
  get_filename_component(name ${test_file} NAME_WE)
  add_test(NAME e2e.${name}
           COMMAND ${Python3_EXECUTABLE} -m unittest -v tests.e2e.${name}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  # Files that drive shell_probe are also labelled "probe": the sanitizer build runs those.
  file(READ ${test_file} text)
  set(labels e2e)
  if(text MATCHES "probe_binary|launch_driven|SHELL_PROBE")
    list(APPEND labels probe)
  endif()
  # Files with more tests take longer (from 10 s for one test to 5 min for ten); ctest starts the
  # costliest first, so that a long file does not start last and run alone at the end.
  string(REGEX MATCHALL "\n    def test_" test_methods "${text}")
  list(LENGTH test_methods test_count)
  math(EXPR cost "100 + 10 * ${test_count}")
  set_tests_properties(e2e.${name} PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS "${labels}" TIMEOUT 600
                       COST ${cost})
  # Each file has its own display and bus and runs beside the others, except that the update
  # tests share the test release server's fixed port (the probes are built with its endpoint).
  if(text MATCHES "ReleaseServer")
    set_tests_properties(e2e.${name} PROPERTIES RESOURCE_LOCK test_update_port)
  endif()
endforeach()

foreach(test_file site/test_server.py support/test_desktop.py support/test_log_privacy.py)
  get_filename_component(name ${test_file} NAME_WE)
  get_filename_component(dir ${test_file} DIRECTORY)
  add_test(NAME harness.${name}
           COMMAND ${Python3_EXECUTABLE} -m unittest -v tests.${dir}.${name}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(harness.${name} PROPERTIES LABELS harness TIMEOUT 300 COST 100)
endforeach()

# Updates: the test build's own key pair, made with minisign when the build is configured (the
# secret key stays in the build directory), and an endpoint on 127.0.0.1. The shipped `tessary`
# keeps the production key and endpoint; shell_probe and install_probe carry these as their
# build settings and run the same updater code.
find_program(MINISIGN minisign REQUIRED)
set(TESSARY_TEST_UPDATE_PORT 48443 CACHE STRING "Port of the test release server on 127.0.0.1")
set(TEST_UPDATE_KEYS ${CMAKE_CURRENT_BINARY_DIR}/update-keys)
if(NOT EXISTS ${TEST_UPDATE_KEYS}/test.pub)
  file(MAKE_DIRECTORY ${TEST_UPDATE_KEYS})
  execute_process(COMMAND ${MINISIGN} -G -W -p test.pub -s test.key
                  WORKING_DIRECTORY ${TEST_UPDATE_KEYS} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${Python3_EXECUTABLE} -c
                  "import base64,sys;print(base64.b64encode(open(sys.argv[1],'rb').read()).decode(),end='')"
                  ${TEST_UPDATE_KEYS}/test.pub
                OUTPUT_VARIABLE TEST_UPDATE_PUBLIC_KEY COMMAND_ERROR_IS_FATAL ANY)
set(TEST_UPDATE_SETTINGS
    TESSARY_TEST_UPDATE_ENDPOINT="https://127.0.0.1:${TESSARY_TEST_UPDATE_PORT}/desktop/latest.json"
    TESSARY_TEST_UPDATE_PUBLIC_KEY="${TEST_UPDATE_PUBLIC_KEY}"
    TESSARY_TEST_UPDATE_MAX_BYTES=1048576)
target_compile_definitions(shell_probe PRIVATE ${TEST_UPDATE_SETTINGS})
target_include_directories(shell_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

add_executable(install_probe update/install_probe.cpp)
target_link_libraries(install_probe PRIVATE tessary_updater tessary_config)
target_include_directories(install_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(install_probe PRIVATE ${TEST_UPDATE_SETTINGS})
# The update packages the tests serve: a real executable of this machine whose version and
# behaviour come from a trailer each test appends (tests/support/release_server.py).
add_executable(update_stub update/update_stub.cpp)
if(TESSARY_UPDATE_PUBLIC_KEY STREQUAL "")
  set(TESSARY_UPDATES_CONFIGURED 0)
else()
  set(TESSARY_UPDATES_CONFIGURED 1)
endif()
list(APPEND E2E_ENV "TESSARY_INSTALL_PROBE=$<TARGET_FILE:install_probe>"
     "TESSARY_UPDATE_STUB=$<TARGET_FILE:update_stub>"
     "TESSARY_UPDATES_CONFIGURED=${TESSARY_UPDATES_CONFIGURED}"
     "TESSARY_TEST_UPDATE_KEY=${TEST_UPDATE_KEYS}/test.key"
     "TESSARY_TEST_UPDATE_PORT=${TESSARY_TEST_UPDATE_PORT}")
foreach(test_file ${E2E_TESTS})
  get_filename_component(name ${test_file} NAME_WE)
  set_tests_properties(e2e.${name} PROPERTIES ENVIRONMENT "${E2E_ENV}")
endforeach()
