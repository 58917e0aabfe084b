// The registry: key paths and values in INI files under the XDG configuration folders.
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each test gets a fresh folder. The user file lives under Dir/home, and the system list names
// Dir/none, which is never made, before Dir/system. mkdtemp rewrites the XXXXXX in place, hence
// the writable array, and TearDown removes the whole tree.
class RegistryTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char Template[] = "/tmp/registry-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(Template));
    Dir = Template;
    setenv("XDG_CONFIG_HOME", (Dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Dir + "/none:" + Dir + "/system").c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf '" + Dir + "'").c_str()); }
  std::string Dir;
};

TEST_F(RegistryTest, TheUserFileComesFirstThenTheSystemFolders)
{
  // Before any file exists the default comes back. A system value is found, the user file then
  // wins, and a second write to a value replaces the first. "@" reads the unnamed value, an "="
  // inside a value survives, and other keys stay apart.
  const std::string Key = LxPluginRegistryKey;
  EXPECT_EQ(ReadRegistryString("", "default", Key), "default");
  ASSERT_TRUE(LxWriteRegistryString(Dir + "/system/" + LxRegistryFileName, Key, "", "/opt/halvora/Halvora"));
  EXPECT_EQ(ReadRegistryString("", "", Key), "/opt/halvora/Halvora");
  EXPECT_EQ(LxUserRegistryFile(), Dir + "/home/" + LxRegistryFileName);
  ASSERT_TRUE(LxWriteRegistryString(LxUserRegistryFile(), "Other\\Key", "", "other"));
  ASSERT_TRUE(LxWriteRegistryString(LxUserRegistryFile(), Key, "Named", "value with = sign"));
  ASSERT_TRUE(LxWriteRegistryString(LxUserRegistryFile(), Key, "", "/home/me/Halvora"));
  ASSERT_TRUE(LxWriteRegistryString(LxUserRegistryFile(), Key, "", "/home/me/bin/Halvora"));
  EXPECT_EQ(ReadRegistryString("", "", Key), "/home/me/bin/Halvora");
  EXPECT_EQ(ReadRegistryString("@", "", Key), "/home/me/bin/Halvora");
  EXPECT_EQ(ReadRegistryString("Named", "", Key), "value with = sign");
  EXPECT_EQ(ReadRegistryString("", "", "Other\\Key"), "other");
  EXPECT_EQ(ReadRegistryString("Missing", "d", Key), "d");
}

TEST_F(RegistryTest, AValueLongerThanTheReadersBufferCountsAsMissing)
{
  const std::string Key = LxPluginRegistryKey;
  // A value of LxRegistryValueBuffer - 1 characters reads back whole; one character more makes the
  // reader return the default.
  const std::string Fits(LxRegistryValueBuffer - 1, 'a');
  ASSERT_TRUE(LxWriteRegistryString(LxUserRegistryFile(), Key, "", Fits));
  EXPECT_EQ(ReadRegistryString("", "", Key), Fits);
  ASSERT_TRUE(LxWriteRegistryString(LxUserRegistryFile(), Key, "", Fits + "a"));
  EXPECT_EQ(ReadRegistryString("", "default", Key), "default");
}

} // namespace
