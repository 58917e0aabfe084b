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
  const TLxCpuFeatures& cpu = LxProcessorFeatures();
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
  EXPECT_EQ(&LxProcessorFeatures(), &cpu);
}

// HALVORA_CPU narrows the features to a path; what cannot be had leaves the widest path and
// says why.
TEST(LxCpuFeaturesTest, NarrowedByTheOverride)
{
  TLxCpuFeatures wide;
  wide.Ssse3 = wide.Avx2 = wide.Fma = true;
  wide.Avx512F = wide.Avx512BW = wide.Avx512DQ = wide.Avx512VL = wide.Avx512Vbmi = true;
  TLxCpuFeatures avx2Only = wide;
  avx2Only.Avx512F = avx2Only.Avx512BW = avx2Only.Avx512DQ = avx2Only.Avx512VL = avx2Only.Avx512Vbmi = false;
  const TLxCpuFeatures none;
  const struct
  {
    const TLxCpuFeatures& Processor;
    const char* Value;
    TLxCpuPath Path;
    const char* Message;  // part of it; null: none
  } cases[] = {
      {wide, nullptr, TLxCpuPath::Avx512, nullptr},
      {wide, "", TLxCpuPath::Avx512, nullptr},
      {wide, "auto", TLxCpuPath::Avx512, nullptr},
      {wide, "avx512", TLxCpuPath::Avx512, nullptr},
      {wide, "avx2", TLxCpuPath::Avx2, nullptr},
      {wide, "portable", TLxCpuPath::Portable, nullptr},
      {wide, "AVX2", TLxCpuPath::Avx512, "HALVORA_CPU=AVX2 is not known"},
      {avx2Only, "avx512", TLxCpuPath::Avx2, "this processor has no AVX-512; the AVX2 path is used"},
      {avx2Only, "avx2", TLxCpuPath::Avx2, nullptr},
      {none, "avx2", TLxCpuPath::Portable, "this processor has no AVX2; the portable path is used"},
      {none, "portable", TLxCpuPath::Portable, nullptr},
  };
  for (const auto& c : cases) {
    const char* value = c.Value ? c.Value : "(unset)";
    std::string message = "left over";
    const TLxCpuFeatures f = LxNarrowCpuFeatures(c.Processor, c.Value, message);
    EXPECT_EQ(LxCpuPathOf(f), c.Path) << value;
    if (c.Message) {
      EXPECT_NE(message.find(c.Message), std::string::npos) << value << ": " << message;
    } else {
      EXPECT_EQ(message, "") << value;
    }
    // Narrowed features never claim what the processor lacks, nor keep a wider path's parts.
    EXPECT_LE(f.Avx512Vbmi, c.Processor.Avx512Vbmi) << value;
    EXPECT_LE(f.Avx2, c.Processor.Avx2) << value;
    if (c.Path != TLxCpuPath::Avx512) {
      EXPECT_FALSE(f.Avx512F || f.Avx512BW || f.Avx512DQ || f.Avx512VL || f.Avx512Vbmi) << value;
    }
    if (c.Path == TLxCpuPath::Portable) {
      EXPECT_FALSE(f.Ssse3 || f.Avx2 || f.Fma) << value;
    }
  }
  // A long unknown value is cut short in the message.
  std::string message;
  const std::string longValue(1000, 'x');
  LxNarrowCpuFeatures(wide, longValue.c_str(), message);
  EXPECT_LT(message.size(), 200u);
}

}  // namespace
