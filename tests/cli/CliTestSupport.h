// Small pictures written with the codecs, decoded again, and halvora-cli run as a process.
#pragma once

#include "platform/ImageCodecs.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CliTest {

// Packed blue-green-red rows.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bits;
  TPicture() = default;
  TPicture(int w, int h) : Width(w), Height(h), Bits(size_t(w) * h * 3, 0) {}
  uint8_t* Px(int x, int y) { return Bits.data() + (size_t(y) * Width + x) * 3; }
  const uint8_t* Px(int x, int y) const { return Bits.data() + (size_t(y) * Width + x) * 3; }
  ptrdiff_t Stride() const { return ptrdiff_t(Width) * 3; }
  bool operator==(const TPicture& o) const { return Width == o.Width && Height == o.Height && Bits == o.Bits; }
};

// A photograph-like picture: a dark corner and a bright one, gradients and texture, so that
// Lighting and Local contrast change most pixels by different amounts.
inline TPicture PhotoLike(int w, int h, unsigned seed = 1)
{
  TPicture p(w, h);
  uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = int(s >> 28) - 8;
      const int base = 10 + 200 * (x + y) / (w + h);
      uint8_t* q = p.Px(x, y);
      q[0] = uint8_t(std::clamp(base / 2 + noise, 0, 255));
      q[1] = uint8_t(std::clamp(base + noise, 0, 255));
      q[2] = uint8_t(std::clamp(base * 3 / 4 + 20 + noise, 0, 255));
    }
  return p;
}

inline bool WriteImage(const QString& path, const char* mime, const TPicture& p, int quality = 95,
                       const TLxPropertyItems* items = nullptr, double dpi = 0)
{
  TLxEncoderParams params;
  params.JpegQuality = quality;
  params.Properties = items;
  params.XResolution = dpi;
  params.YResolution = dpi;
  return LxSaveImageFile(path, QString::fromLatin1(mime), p.Bits.data(), p.Stride(), p.Width, p.Height, params);
}

// Decoded pixels of a file; Width 0 when it cannot be read.
inline TPicture ReadImage(const QString& path, TLxCodecImage* codec = nullptr)
{
  TLxCodecImage local;
  TLxCodecImage& image = codec ? *codec : local;
  if (!image.OpenFile(path)) return {};
  TPicture p(image.Width(), image.Height());
  if (!image.Decode(p.Bits.data(), p.Stride())) return {};
  return p;
}

inline QByteArray FileBytes(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// Env: variables set for this run only ("NAME=value").
inline TRun RunCli(const QStringList& args, const QStringList& Env = {})
{
  QProcess p;
  p.setProgram(QStringLiteral(HALVORA_BIN_DIR "/halvora-cli"));
  p.setArguments(args);
  if (!Env.isEmpty()) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& v : Env)
      e.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
  }
  p.start();
  TRun r;
  if (!p.waitForStarted(20000) || !p.waitForFinished(180000)) {
    p.kill();
    p.waitForFinished(5000);
    r.Err = QStringLiteral("halvora-cli did not run or did not end");
    return r;
  }
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.Err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

inline TLxPropertyItem Ascii(uint32_t id, const char* text)
{
  return {id, 2, uint32_t(std::strlen(text) + 1), QByteArray(text, int(std::strlen(text) + 1))};
}

inline const TLxPropertyItem* FindItem(const TLxPropertyItems& items, uint32_t id)
{
  for (const TLxPropertyItem& i : items)
    if (i.Id == id) return &i;
  return nullptr;
}

// The CRC-32 of PNG chunks.
inline uint32_t Crc32(const QByteArray& data)
{
  uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : data) {
    crc ^= uint8_t(byte);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Sample C of pixel X, Y of a test picture's page P, 0..255: a pattern that varies everywhere.
inline int Sample(int x, int y, int c, int p = 0)
{
  return (x * 40 + y * 30 + c * 50 + p * 7) & 0xFF;
}

// A PNG file of Depth 8 or 16 bits, ColourType 2 (RGB) or 6 (RGBA, half of the pixels
// half transparent); with Pixels false only the header is real (for sizes too large to hold).
inline QByteArray PngFile(int width, int height, int depth, int colourType, bool pixels = true)
{
  const auto be32 = [](uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (24 - 8 * i));
    return b;
  };
  QByteArray file("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&](const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    file += be32(uint32_t(data.size())) + body + be32(Crc32(body));
  };
  QByteArray header = be32(uint32_t(width)) + be32(uint32_t(height));
  header += char(depth);
  header += char(colourType);
  header += QByteArray(3, '\0');
  chunk("IHDR", header);
  QByteArray raw;
  if (pixels) {
    const int channels = colourType == 6 ? 4 : 3;
    for (int y = 0; y < height; ++y) {
      raw += '\0';
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) {
          const int v = c == 3 ? (x % 2 ? 128 : 255) : Sample(x, y, c);
          raw += char(v);
          if (depth == 16) raw += char(v ^ 0x5A);
        }
    }
  }
  chunk("IDAT", qCompress(raw).mid(4));  // a zlib stream without Qt's length in front
  chunk("IEND", {});
  return file;
}

// A TIFF file of Pages pages, each Width x Height in RGB of Bits 8 or 16, uncompressed.
inline QByteArray TiffFile(int width, int height, int bits, int pages)
{
  QByteArray d("II*\0\0\0\0\0", 8);
  const auto u16 = [&](int v) { d.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  const auto u32 = [&](uint32_t v) {
    u16(int(v & 0xFFFF));
    u16(int(v >> 16));
  };
  const auto put32 = [&](qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (8 * i));
  };
  qsizetype next = 4;  // where the offset of the next directory goes
  for (int p = 0; p < pages; ++p) {
    const uint32_t strip = uint32_t(d.size());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          if (bits == 16)
            u16(Sample(x, y, c, p) * 257);
          else
            d.append(char(Sample(x, y, c, p)));
        }
    const uint32_t perSample = uint32_t(d.size());
    for (int c = 0; c < 3; ++c) u16(bits);
    if (d.size() % 2) d.append('\0');
    put32(next, uint32_t(d.size()));
    const uint32_t entries[][4] = {
        {256, 3, 1, uint32_t(width)}, {257, 3, 1, uint32_t(height)}, {258, 3, 3, perSample}, {259, 3, 1, 1},
        {262, 3, 1, 2}, {273, 4, 1, strip}, {277, 3, 1, 3}, {278, 3, 1, uint32_t(height)},
        {279, 4, 1, uint32_t(width * height * 3 * bits / 8)}, {284, 3, 1, 1}};
    u16(int(std::size(entries)));
    for (const auto& e : entries) {
      u16(int(e[0]));
      u16(int(e[1]));
      u32(e[2]);
      if (e[1] == 3 && e[2] == 1) {
        u16(int(e[3]));
        u16(0);
      } else {
        u32(e[3]);
      }
    }
    next = d.size();
    u32(0);
  }
  return d;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A small file system of its own over an empty folder for the life of the object: tmpfs with
// Options ("size=64k", read-only with Flags MS_RDONLY). Mounting needs root; Mounted() says.
class TTmpfs
{
public:
  TTmpfs(const QString& folder, const char* options, unsigned long flags = 0) : FPath(QFile::encodeName(folder))
  {
    FMounted = ::geteuid() == 0 && ::mount("tmpfs", FPath.constData(), "tmpfs", flags, options) == 0;
  }
  ~TTmpfs()
  {
    if (FMounted) ::umount2(FPath.constData(), MNT_DETACH);
  }
  TTmpfs(const TTmpfs&) = delete;
  TTmpfs& operator=(const TTmpfs&) = delete;
  bool Mounted() const { return FMounted; }

private:
  QByteArray FPath;
  bool FMounted = false;
};

// A folder nothing can be made in: without write permission, or, for root (whom permissions
// do not stop), a read-only file system mounted over it. Errno: what a write there meets.
class TReadOnlyFolder
{
public:
  explicit TReadOnlyFolder(const QString& folder) : FPath(QFile::encodeName(folder)), FMount(folder, "size=16k", MS_RDONLY)
  {
    if (::geteuid() == 0) {
      FErrno = FMount.Mounted() ? EROFS : 0;
    } else if (::chmod(FPath.constData(), 0555) == 0) {
      FErrno = EACCES;
    }
  }
  ~TReadOnlyFolder()
  {
    if (FErrno == EACCES) ::chmod(FPath.constData(), 0755);
  }
  bool Ready() const { return FErrno != 0; }
  int Errno() const { return FErrno; }

private:
  QByteArray FPath;
  TTmpfs FMount;
  int FErrno = 0;
};

}  // namespace CliTest
