// pshost: a small host for filter plug-ins. It loads a .8bf, reads its property list, fills a
// filter record over an image file and calls the entry point with the selectors in the order a
// host does, serving the callbacks the plug-in uses; then it writes the resulting image.
//
//   pshost --filter PATH.8bf [--selection L,T,R,B] [--alpha] IN OUT
//   pshost --about PATH.8bf
//
// Exit code: 0 when the filter reported success, 1 when it was cancelled, 2 on any error (the
// plug-in's message is on standard error).

#include "plugin/HostInterface.h"
#include "plugin/PropertyList.h"

#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The section's bytes from the library file (64-bit ELF); empty when there is none.
std::vector<uint8_t> ReadSection(const std::string& File, const char* Name)
{
  std::ifstream In(File, std::ios::binary);
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (Data.size() < sizeof(Elf64_Ehdr) || std::memcmp(Data.data(), ELFMAG, SELFMAG) != 0 ||
      Data[EI_CLASS] != ELFCLASS64)
    return {};
  Elf64_Ehdr Header;
  std::memcpy(&Header, Data.data(), sizeof(Header));
  auto SectionAt = [&](size_t i, Elf64_Shdr& S) {
    const uint64_t At = Header.e_shoff + i * sizeof(Elf64_Shdr);
    if (At + sizeof(Elf64_Shdr) > Data.size())
      return false;
    std::memcpy(&S, Data.data() + At, sizeof(S));
    return S.sh_offset <= Data.size() && S.sh_size <= Data.size() - S.sh_offset;
  };
  Elf64_Shdr Names;
  if (!SectionAt(Header.e_shstrndx, Names))
    return {};
  for (size_t i = 0; i < Header.e_shnum; ++i) {
    Elf64_Shdr S;
    if (!SectionAt(i, S) || S.sh_name >= Names.sh_size)
      continue;
    const char* SectionName = reinterpret_cast<const char*>(Data.data() + Names.sh_offset + S.sh_name);
    if (std::strncmp(SectionName, Name, Names.sh_size - S.sh_name) == 0)
      return std::vector<uint8_t>(Data.begin() + S.sh_offset, Data.begin() + S.sh_offset + S.sh_size);
  }
  return {};
}

struct TFilterListing
{
  std::string Name, Category, EntryPoint;
  bool RGB = false;
};

std::string PascalText(const LxPropertyList::TProperty& P)
{
  return P.Length ? std::string(reinterpret_cast<const char*>(P.Data + 1), std::min<size_t>(P.Data[0], P.Length - 1))
                  : std::string();
}

bool ReadListing(const std::string& File, TFilterListing& Listing)
{
  const std::vector<uint8_t> List = ReadSection(File, LxHost::PropertyListSection);
  bool Filter = false;
  const bool Ok = LxPropertyList::ForEachProperty(List.data(), List.size(), [&](const LxPropertyList::TProperty& P) {
    uint32_t Value = 0;
    if (P.Length >= 4)
      std::memcpy(&Value, P.Data, 4);
    if (P.Key == LxHost::FourCC("kind"))
      Filter = Value == LxHost::FourCC("8BFM");
    else if (P.Key == LxHost::FourCC("name"))
      Listing.Name = PascalText(P);
    else if (P.Key == LxHost::FourCC("catg"))
      Listing.Category = PascalText(P);
    else if (P.Key == LxHost::FourCC("wx86"))
      Listing.EntryPoint = std::string(reinterpret_cast<const char*>(P.Data), strnlen(reinterpret_cast<const char*>(P.Data), P.Length));
    else if (P.Key == LxHost::FourCC("mode") && P.Length >= 2)
      Listing.RGB = (P.Data[0] | P.Data[1] << 8) & LxPropertyList::SupportsRGBColor;
  });
  return Ok && Filter && !Listing.EntryPoint.empty();
}

// The host's side of one run: the whole image in one buffer, rows padded; the plug-in asks for
// rectangles of it through advanceState.
struct THost
{
  std::vector<uint8_t> Pixels;
  int32_t RowBytes = 0;
  int Planes = 3;
  LxHost::FilterRecord Record{};
  LxHost::PlatformData Platform{};
  int AbortTests = 0;
};
THost* Host = nullptr;

uint8_t* PixelAt(int Left, int Top)
{
  return Host->Pixels.data() + size_t(Top) * size_t(Host->RowBytes) + size_t(Left) * size_t(Host->Planes);
}

bool Inside(const LxHost::Rect& R)
{
  const LxHost::Point Size = Host->Record.imageSize;
  return R.left >= 0 && R.top >= 0 && R.right <= Size.h && R.bottom <= Size.v && R.left <= R.right && R.top <= R.bottom;
}

int16_t AdvanceState()
{
  LxHost::FilterRecord& R = Host->Record;
  if (!Inside(R.inRect) || !Inside(R.outRect))
    return LxHost::FilterBadParameters;
  // Input and output share the image: the output buffer starts out holding the source.
  R.inData = R.inRect.right > R.inRect.left ? PixelAt(R.inRect.left, R.inRect.top) : nullptr;
  R.outData = R.outRect.right > R.outRect.left ? PixelAt(R.outRect.left, R.outRect.top) : nullptr;
  R.inRowBytes = R.outRowBytes = Host->RowBytes;
  return LxHost::NoErr;
}

LxHost::Boolean TestAbort()
{
  ++Host->AbortTests;
  return 0;
}

void Progress(int32_t, int32_t) {}

// "L,T,R,B": four integers that fit the host's 16-bit rectangles, nothing else.
bool ParseSelection(const char* Text, int (&Values)[4])
{
  const char* P = Text;
  for (int i = 0; i < 4; ++i) {
    char* End = nullptr;
    errno = 0;
    const long V = std::strtol(P, &End, 10);
    if (End == P || errno == ERANGE || V < INT16_MIN || V > INT16_MAX)
      return false;
    if (*End != (i < 3 ? ',' : '\0'))
      return false;
    Values[i] = int(V);
    P = End + 1;
  }
  return true;
}

// The decoders report damaged data (a JPEG cut short, filled with grey) as a warning and still
// hand out an image; a host must not filter that as if it were the file.
QString DecoderWarning;
QtMessageHandler PreviousHandler = nullptr;

void CatchDecoderWarnings(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
  if (Type != QtDebugMsg && Type != QtInfoMsg && Context.category &&
      QByteArray(Context.category).startsWith("qt.gui.imageio") && DecoderWarning.isEmpty())
    DecoderWarning = Message;
  if (PreviousHandler)
    PreviousHandler(Type, Context, Message);
}

// The image in In, or a null image with the reason in Error.
QImage LoadImage(const std::string& In, std::string& Error)
{
  QImageReader Reader(QString::fromLocal8Bit(In.c_str()));
  DecoderWarning.clear();
  PreviousHandler = qInstallMessageHandler(CatchDecoderWarnings);
  QImage Image = Reader.read();
  qInstallMessageHandler(PreviousHandler);
  if (Image.isNull())
    Error = Reader.errorString().toStdString();
  else if (!DecoderWarning.isEmpty())
    Error = "damaged image data (" + DecoderWarning.toStdString() + ")";
  return Error.empty() ? Image : QImage();
}

int Usage()
{
  std::fprintf(stderr, "usage: pshost --filter PATH.8bf [--selection L,T,R,B] [--alpha] IN OUT\n"
                       "       pshost --about PATH.8bf\n");
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  std::string Filter, In, Out;
  bool About = false, Alpha = false, Selection = false;
  int Rectangle[4] = {};
  for (int i = 1; i < argc; ++i) {
    const std::string Arg = argv[i];
    if ((Arg == "--filter" || Arg == "--about") && i + 1 < argc) {
      About = Arg == "--about";
      Filter = argv[++i];
    } else if (Arg == "--selection" && i + 1 < argc) {
      Selection = true;
      if (!ParseSelection(argv[++i], Rectangle)) {
        std::fprintf(stderr, "pshost: the selection \"%s\" is not four integers L,T,R,B between %d and %d\n",
                     argv[i], INT16_MIN, INT16_MAX);
        return 2;
      }
    } else if (Arg == "--alpha") {
      Alpha = true;
    } else if (In.empty() && !Arg.starts_with("--")) {
      In = Arg;
    } else if (Out.empty() && !Arg.starts_with("--")) {
      Out = Arg;
    } else {
      return Usage();
    }
  }
  if (Filter.empty() || (!About && Out.empty()))
    return Usage();

  TFilterListing Listing;
  if (!ReadListing(Filter, Listing)) {
    std::fprintf(stderr, "pshost: %s has no filter property list\n", Filter.c_str());
    return 2;
  }
  void* Library = dlopen(Filter.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto Entry = Library ? reinterpret_cast<LxHost::EntryPoint>(dlsym(Library, Listing.EntryPoint.c_str())) : nullptr;
  if (!Entry) {
    std::fprintf(stderr, "pshost: %s\n", dlerror());
    return 2;
  }
  static THost TheHost;
  Host = &TheHost;
  intptr_t Data = 0;
  int16_t Result = 0;
  if (About) {
    LxHost::AboutRecord Record{};
    Record.platformData = &Host->Platform;
    Entry(LxHost::SelectorAbout, &Record, &Data, &Result);
    return Result == LxHost::NoErr ? 0 : 2;
  }
  if (!Listing.RGB) {
    std::fprintf(stderr, "pshost: the filter does not take RGB images\n");
    return 2;
  }

  std::string LoadError;
  QImage Image = LoadImage(In, LoadError);
  if (Image.isNull()) {
    std::fprintf(stderr, "pshost: cannot read %s: %s\n", In.c_str(), LoadError.c_str());
    return 2;
  }
  Image = Image.convertToFormat(Alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const int W = Image.width(), H = Image.height();
  if (W > 30000 || H > 30000) {
    std::fprintf(stderr, "pshost: the image is too large for 16-bit rectangles\n");
    return 2;
  }
  Host->Planes = Alpha ? 4 : 3;
  // Rows padded past a multiple of four, so that a plug-in that assumes tight rows shows it.
  Host->RowBytes = (W * Host->Planes + 3) / 4 * 4 + 4;
  Host->Pixels.assign(size_t(Host->RowBytes) * size_t(H), 0);
  for (int y = 0; y < H; ++y)
    std::memcpy(PixelAt(0, y), Image.constScanLine(y), size_t(W) * size_t(Host->Planes));

  LxHost::FilterRecord& Rec = Host->Record;
  Rec.abortProc = TestAbort;
  Rec.progressProc = Progress;
  Rec.imageSize = {int16_t(H), int16_t(W)};
  Rec.planes = int16_t(Host->Planes);
  if (!Selection) {
    Rectangle[2] = W;
    Rectangle[3] = H;
  }
  const auto [L, T, R, B] = Rectangle;
  Rec.filterRect = LxHost::Rect{int16_t(T), int16_t(L), int16_t(B), int16_t(R)};
  if (R <= L || B <= T) {
    std::fprintf(stderr, "pshost: the selection %d,%d,%d,%d is empty or inverted: right must exceed left and bottom "
                         "must exceed top\n", L, T, R, B);
    return 2;
  }
  if (!Inside(Rec.filterRect)) {
    std::fprintf(stderr, "pshost: the selection %d,%d,%d,%d reaches outside the %dx%d image (0,0,%d,%d)\n", L, T, R,
                 B, W, H, W, H);
    return 2;
  }
  Rec.haveMask = Selection;
  Rec.imageMode = LxHost::RGBMode;
  Rec.wholeSize = Rec.imageSize;
  Rec.platformData = &Host->Platform;
  Rec.advanceState = AdvanceState;
  Rec.filterCase = Selection ? 2 : 1;

  for (int16_t Selector : {LxHost::SelectorParameters, LxHost::SelectorPrepare, LxHost::SelectorStart}) {
    Entry(Selector, &Rec, &Data, &Result);
    if (Result != LxHost::NoErr)
      break;
  }
  // A plug-in that asks for more data gets Continue until its rectangles are empty.
  auto Empty = [](const LxHost::Rect& R) { return R.right <= R.left || R.bottom <= R.top; };
  while (Result == LxHost::NoErr && !(Empty(Rec.inRect) && Empty(Rec.outRect) && Empty(Rec.maskRect))) {
    if (AdvanceState() != LxHost::NoErr) {
      Result = LxHost::FilterBadParameters;
      break;
    }
    Entry(LxHost::SelectorContinue, &Rec, &Data, &Result);
  }
  if (Result == LxHost::NoErr)
    Entry(LxHost::SelectorFinish, &Rec, &Data, &Result);
  // The image as the host holds it after the filter, whatever it reported: a cancelled or
  // failed filter must have left it as it was.
  for (int y = 0; y < H; ++y)
    std::memcpy(Image.scanLine(y), PixelAt(0, y), size_t(W) * size_t(Host->Planes));
  if (!Image.save(QString::fromLocal8Bit(Out.c_str()))) {
    std::fprintf(stderr, "pshost: cannot write %s\n", Out.c_str());
    return 2;
  }
  if (Result == LxHost::UserCanceledErr)
    return 1;
  if (Result != LxHost::NoErr) {
    std::fprintf(stderr, "pshost: the filter failed with %d\n", Result);
    return 2;
  }
  return 0;
}
