#include "kernels/LxCpuFeatures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The probe against the flags the system lists for the processor (which leaves out what the
// system does not save the registers of, as the probe does).
TEST(LxCpuFeaturesTest, AgreesWithTheSystemsList)
{
  std::ifstream in("/proc/cpuinfo");
  std::set<std::string> flags;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      for (std::string w; words >> w;)
        flags.insert(w);
      break;
    }
  if (flags.empty())
    GTEST_SKIP() << "the system lists no processor flags";
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  const struct
  {
    const char* Flag;
    bool Probed;
  } features[] = {{"ssse3", cpu.Ssse3},         {"avx2", cpu.Avx2},         {"fma", cpu.Fma},
                  {"avx512f", cpu.Avx512F},     {"avx512bw", cpu.Avx512BW}, {"avx512dq", cpu.Avx512DQ},
                  {"avx512vl", cpu.Avx512VL},   {"avx512vbmi", cpu.Avx512Vbmi}};
  for (const auto& f : features)
    EXPECT_EQ(flags.count(f.Flag) != 0, f.Probed) << f.Flag;
  // Detected once: the same answers every time.
  EXPECT_EQ(&LxCpuFeatures(), &cpu);
}

}  // namespace
