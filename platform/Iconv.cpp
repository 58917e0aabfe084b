#include "platform/Iconv.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct TCodePageName
{
  unsigned CodePage;
  const char* Name;
};

// Windows code page numbers and glibc's names for them. Only exact equivalents are listed:
// a bare "CP<n>" would pick IBM tables for some numbers that Windows uses differently.
const TCodePageName CodePageNames[] = {
  {37, "IBM037"},       {437, "CP437"},       {500, "IBM500"},      {708, "ISO-8859-6"},
  {720, "CP720"},       {737, "CP737"},       {775, "CP775"},       {850, "CP850"},
  {852, "CP852"},       {855, "CP855"},       {857, "CP857"},       {858, "CP858"},
  {860, "CP860"},       {861, "CP861"},       {862, "CP862"},       {863, "CP863"},
  {864, "CP864"},       {865, "CP865"},       {866, "CP866"},       {869, "CP869"},
  {874, "CP874"},       {875, "CP875"},       {932, "CP932"},       {936, "CP936"},
  {949, "CP949"},       {950, "CP950"},       {1026, "IBM1026"},    {1047, "IBM1047"},
  {1200, "UTF-16LE"},   {1201, "UTF-16BE"},   {1250, "CP1250"},     {1251, "CP1251"},
  {1252, "CP1252"},     {1253, "CP1253"},     {1254, "CP1254"},     {1255, "CP1255"},
  {1256, "CP1256"},     {1257, "CP1257"},     {1258, "CP1258"},     {1361, "JOHAB"},
  {10000, "MACINTOSH"}, {10007, "MAC-CYRILLIC"}, {12000, "UTF-32LE"}, {12001, "UTF-32BE"},
  {20127, "ASCII"},     {20866, "KOI8-R"},    {20932, "EUC-JP"},    {21866, "KOI8-U"},
  {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
  {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
  {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
  {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},  {51936, "EUC-CN"},    {51949, "EUC-KR"},
  {54936, "GB18030"},   {65000, "UTF-7"},     {65001, "UTF-8"},
};

// One open conversion, closed on every path.
class TIconv
{
public:
  TIconv(const char* To, const char* From) : FHandle(iconv_open(To, From)) {}
  ~TIconv()
  {
    if (Valid())
      iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return FHandle; }

private:
  iconv_t FHandle;
};

// Runs the conversion over In, appending to Out. On a sequence the target cannot take or the
// source does not form, OnError(InLeft) says how many input bytes to skip and may append a
// substitute. Returns when all input is consumed.
template <typename TOnError>
void Convert(const TIconv& Cd, const char* In, size_t InLeft, std::vector<char>& Out, TOnError OnError)
{
  char Buffer[4096];
  iconv(Cd.Handle(), nullptr, nullptr, nullptr, nullptr);
  while (InLeft > 0) {
    char* Src = const_cast<char*>(In);
    char* Dst = Buffer;
    size_t DstLeft = sizeof(Buffer);
    size_t Result = iconv(Cd.Handle(), &Src, &InLeft, &Dst, &DstLeft);
    int Error = errno;
    Out.insert(Out.end(), Buffer, Dst);
    In = Src;
    if (Result != static_cast<size_t>(-1) || Error == E2BIG)
      continue;
    // EILSEQ, or EINVAL for an incomplete sequence at the end.
    size_t Skip = OnError(In, InLeft, Error, Out);
    Skip = Skip < 1 ? 1 : (Skip > InLeft ? InLeft : Skip);
    In += Skip;
    InLeft -= Skip;
  }
  // Return to the initial shift state (stateful encodings).
  char* Dst = Buffer;
  size_t DstLeft = sizeof(Buffer);
  iconv(Cd.Handle(), nullptr, nullptr, &Dst, &DstLeft);
  Out.insert(Out.end(), Buffer, Dst);
}

} // namespace

const char* LxCodePageIconvName(unsigned CodePage)
{
  for (const TCodePageName& Entry : CodePageNames)
    if (Entry.CodePage == CodePage)
      return Entry.Name;
  return nullptr;
}

bool LxIsCodePageSupported(unsigned CodePage)
{
  const char* Name = LxCodePageIconvName(CodePage);
  if (!Name)
    return false;
  TIconv Decoder("UTF-16LE", Name);
  TIconv Encoder(Name, "UTF-16LE");
  return Decoder.Valid() && Encoder.Valid();
}

bool LxCodePageToUnicode(unsigned CodePage, const QByteArray& Bytes, QString& Text)
{
  const char* Name = LxCodePageIconvName(CodePage);
  if (!Name)
    return false;
  TIconv Cd("UTF-16LE", Name);
  if (!Cd.Valid())
    return false;
  std::vector<char> Out;
  Out.reserve(static_cast<size_t>(Bytes.size()) * 2);
  Convert(Cd, Bytes.constData(), static_cast<size_t>(Bytes.size()), Out,
          [](const char*, size_t, int, std::vector<char>& Out) -> size_t {
            // One undecodable byte -> U+FFFD, then carry on with the next byte.
            Out.push_back(static_cast<char>(0xFD));
            Out.push_back(static_cast<char>(0xFF));
            return 1;
          });
  Text = QString(reinterpret_cast<const QChar*>(Out.data()), static_cast<qsizetype>(Out.size() / 2));
  return true;
}

bool LxUnicodeToCodePage(unsigned CodePage, const QString& Text, QByteArray& Bytes, bool* UsedDefaultChar)
{
  const char* Name = LxCodePageIconvName(CodePage);
  if (!Name)
    return false;
  TIconv Cd(Name, "UTF-16LE");
  TIconv Substitute(Name, "UTF-16LE");
  if (!Cd.Valid() || !Substitute.Valid())
    return false;

  // The replacement character in the target code page ('?' for all byte code pages).
  std::vector<char> DefaultChar;
  {
    const char16_t Question = u'?';
    Convert(Substitute, reinterpret_cast<const char*>(&Question), sizeof(Question), DefaultChar,
            [](const char*, size_t InLeft, int, std::vector<char>&) -> size_t { return InLeft; });
  }

  bool Replaced = false;
  std::vector<char> Out;
  Out.reserve(static_cast<size_t>(Text.size()));
  Convert(Cd, reinterpret_cast<const char*>(Text.utf16()), static_cast<size_t>(Text.size()) * 2, Out,
          [&](const char* In, size_t InLeft, int, std::vector<char>& Out) -> size_t {
            Replaced = true;
            Out.insert(Out.end(), DefaultChar.begin(), DefaultChar.end());
            // Skip one character: a surrogate pair counts as one.
            if (InLeft >= 4) {
              char16_t Unit;
              std::memcpy(&Unit, In, 2);
              char16_t Next;
              std::memcpy(&Next, In + 2, 2);
              if (Unit >= 0xD800 && Unit < 0xDC00 && Next >= 0xDC00 && Next < 0xE000)
                return 4;
            }
            return 2;
          });
  Bytes = QByteArray(Out.data(), static_cast<qsizetype>(Out.size()));
  if (UsedDefaultChar)
    *UsedDefaultChar = Replaced;
  return true;
}
