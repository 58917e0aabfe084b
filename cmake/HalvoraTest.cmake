include(GoogleTest)

# halvora_add_test(name LIBS lib... SOURCES src... [E2E] [TIMEOUT s])
#   LIBS names the layer under test and the test main: GTest::gtest_main for pure kernels,
#   halvora_test_main_qt for anything that needs a QApplication.
#   Unit and widget tests run on the offscreen platform with a private settings folder.
#   E2E tests run the real binaries under xvfb-run.
function(halvora_add_test name)
  cmake_parse_arguments(T "E2E" "TIMEOUT" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${HALVORA_WARNINGS} ${HALVORA_FP_FLAGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON
    RUNTIME_OUTPUT_DIRECTORY ${HALVORA_TEST_OUTPUT_DIRECTORY})
  target_compile_definitions(${name} PRIVATE
    HALVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    HALVORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    HALVORA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
  if(T_E2E)
    # The runner itself is started under xvfb-run so that it sees a real X display.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS e2e RUN_SERIAL TRUE
                 ENVIRONMENT "QT_QPA_PLATFORM=xcb;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name};HALVORA_E2E=1")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  endif()
endfunction()
