# The picture lists and the shipped language files.
halvora_add_test(test_New24Images LIBS halvora_ui GTest::gtest_main SOURCES New24ImagesTest.cpp)
halvora_add_test(test_LanguageFiles LIBS halvora_core GTest::gtest_main SOURCES LanguageFilesTest.cpp)
