include(GoogleTest)

# halvora_add_test(name LIBS lib... SOURCES src... [E2E] [TIMEOUT s])
#   LIBS names the layer under test and the test main: GTest::gtest_main for pure kernels,
#   halvora_test_main_qt for anything that needs a QApplication.
#   Unit and widget tests run on the offscreen platform with a private settings folder.
#   E2E tests run the real binaries under xvfb-run, one at a time; with OWN_DISPLAY each test
#   case starts an X server of its own (tests/support/own-display) and runs beside the others.
function(halvora_add_test name)
  cmake_parse_arguments(T "E2E;OWN_DISPLAY;WAYLAND" "TIMEOUT" "LIBS;SOURCES" ${ARGN})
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
  # One variable only: CMake 3.25 splits a list given to ENVIRONMENT here into separate
  # properties. The platform travels as a compile definition read by the shared Qt test main.
  set(config "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
  if(T_WAYLAND)
    # A Weston compositor of its own (headless), started and stopped around every run.
    target_compile_definitions(${name} PRIVATE HALVORA_TEST_PLATFORM="wayland")
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/own-weston)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS wayland ENVIRONMENT "${config}")
  elseif(T_E2E AND T_OWN_DISPLAY)
    target_compile_definitions(${name} PRIVATE HALVORA_TEST_PLATFORM="xcb")
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/own-display)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS e2e ENVIRONMENT "${config}")
  elseif(T_E2E)
    target_compile_definitions(${name} PRIVATE HALVORA_TEST_PLATFORM="xcb")
    # The runner itself is started under xvfb-run so that it sees a real X display.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS e2e RUN_SERIAL TRUE ENVIRONMENT "${config}")
  else()
    target_compile_definitions(${name} PRIVATE HALVORA_TEST_PLATFORM="offscreen")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${config}")
  endif()
  # The Qt test main is compiled into each test so that it sees the test's platform.
  if("halvora_test_main_qt" IN_LIST T_LIBS)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TestMainQt.cpp)
    # With the window layer linked, editors made by a test get the program's main window.
    if("halvora_ui" IN_LIST T_LIBS)
      target_compile_definitions(${name} PRIVATE HALVORA_TEST_MAIN_WINDOW=1)
    endif()
  endif()
endfunction()
