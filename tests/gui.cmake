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
  set_tests_properties(e2e.${name} PROPERTIES ENVIRONMENT "${E2E_ENV}" LABELS e2e TIMEOUT 600)
endforeach()

foreach(test_file site/test_server.py support/test_desktop.py)
  get_filename_component(name ${test_file} NAME_WE)
  get_filename_component(dir ${test_file} DIRECTORY)
  add_test(NAME harness.${name}
           COMMAND ${Python3_EXECUTABLE} -m unittest -v tests.${dir}.${name}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(harness.${name} PROPERTIES LABELS harness TIMEOUT 300)
endforeach()
