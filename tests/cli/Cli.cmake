# halvora-cli: its units in the test process, and the program itself run as a process.
halvora_add_test(LxBatchTest LIBS halvora_cli GTest::gtest_main
  SOURCES LxBatchTest.cpp CliTestSupport.h)
halvora_add_test(CliProgramTest LIBS halvora_cli halvora_test_main_qt
  SOURCES CliProgramTest.cpp CliTestSupport.h)
add_dependencies(CliProgramTest halvora-cli)
# The command line and the program's tools give the same pixels for the same settings.
halvora_add_test(CliMatchesProgramTest LIBS halvora_cli halvora_ui halvora_test_main_qt
  SOURCES CliMatchesProgramTest.cpp TIMEOUT 300)
