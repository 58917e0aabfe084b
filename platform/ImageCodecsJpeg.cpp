// JPEG through the libjpeg API of libjpeg-turbo: decoding straight into the caller's
// blue-green-red rows, DCT-scaled thumbnails, encoding with a quality and marker segments.
#include "platform/ImageCodecsPrivate.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <initializer_list>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace LxCodecs {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: jump back instead.
struct TJpegError {
  // Must stay the first member: libjpeg keeps a pointer to Pub in cinfo->err, and the handlers
  // below cast that pointer back to the whole TJpegError.
  jpeg_error_mgr Pub;
  // Target of every longjmp below. Each function that drives libjpeg arms it with setjmp before
  // calls that can fail, and a jump makes that setjmp return 1.
  jmp_buf Jump;
};

// Installed as error_exit so that a fatal libjpeg error unwinds to the caller's setjmp instead of
// returning. No destructors run on the way, so objects that own memory are declared before the
// jump points.
[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
  longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
}

// Stops libjpeg's default printing of messages.
void OutputMessage(j_common_ptr) {}

// Warnings that mean the picture is incomplete make the decode fail; harmless ones
// (extraneous bytes, unknown markers) are ignored as a viewer would.
void EmitMessage(j_common_ptr cinfo, int level)
{
  // A negative level is a warning. Non-negative levels are trace messages and are dropped.
  if (level < 0) {
    int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE || code == JWRN_BOGUS_PROGRESSION)
      longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
  }
}

// Progressive files with endless scans are a known way to make a decoder spin.
constexpr int kMaxScans = 500;

// libjpeg calls this from time to time while decoding. input_scan_number counts the scans read so
// far, so the 501st scan of a progressive file aborts the decode.
void ProgressMonitor(j_common_ptr cinfo)
{
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans)
      longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
  }
}

// Starts from libjpeg's standard handlers and swaps in the three above. It must run before
// jpeg_create_decompress or jpeg_create_compress, which can already report errors.
void InitError(TJpegError& err)
{
  jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.output_message = OutputMessage;
  err.Pub.emit_message = EmitMessage;
}

// A decompressor over a memory buffer that is always destroyed.
struct TDecompressor {
  jpeg_decompress_struct Info;
  TJpegError Error;
  jpeg_progress_mgr Progress;
  // Set only after jpeg_create_decompress, so a failure before that point never destroys a struct
  // that was not created.
  bool Created = false;
  ~TDecompressor()
  {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

bool Begin(TDecompressor& d, const uint8_t* data, size_t size)
{
  // size is capped at 32 bits because jpeg_mem_src takes an unsigned long, which is 32 bits on
  // some platforms.
  if (!data || size < 4 || size > 0xFFFFFFFFu) return false;
  InitError(d.Error);
  d.Info.err = &d.Error.Pub;
  jpeg_create_decompress(&d.Info);
  d.Created = true;
  // Hooking the progress monitor lets ProgressMonitor enforce kMaxScans.
  d.Progress.progress_monitor = ProgressMonitor;
  d.Info.progress = &d.Progress;
  // The source reads data in place, so the buffer must outlive the decompressor.
  jpeg_mem_src(&d.Info, data, static_cast<unsigned long>(size));
  return true;
}

bool IsCmyk(const jpeg_decompress_struct& info)
{
  // libjpeg converts YCCK to CMYK on output, so both colour spaces take the CMYK path of ReadRows.
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// CMYK as a viewer shows it. Adobe files store the inks inverted.
void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, int width, bool inverted)
{
  // Each pixel is 4 bytes in and 3 out; the +127 rounds the product to nearest. Example with
  // inverted Adobe data (c,m,y,k) = (255,128,0,255): red = 255, green = (128*255+127)/255 = 128,
  // blue = 0.
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    // Uninverted data is flipped first, so both cases share one formula in which 255 means no ink.
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

// Least rows in a reported band: 32 rows of a 6000-pixel image are about half a megabyte,
// still in a core's cache when the caller copies them.
constexpr JDIMENSION kBandRows = 32;

// Reads the started decompressor's rows into Rows (one pointer per output line); Bands (when
// set) hears of every band written, and false from it stops reading. Called only inside a
// setjmp scope.
bool ReadRows(jpeg_decompress_struct& info, JSAMPROW* rows, std::vector<uint8_t>& cmykRow,
              const TLxDecodedRows* bands = nullptr)
{
  // out_color_space is CMYK only when JpegDecode or JpegDecodeScaled chose it. Each line then
  // passes through cmykRow, which must hold output_width*4 bytes.
  const bool cmyk = info.out_color_space == JCS_CMYK;
  // saw_Adobe_marker is set when the file has an Adobe APP14 segment; that is the case in which
  // the inks are taken as stored inverted.
  const bool inverted = info.saw_Adobe_marker;
  JDIMENSION reported = 0;
  while (info.output_scanline < info.output_height) {
    if (cmyk) {
      JSAMPROW row = cmykRow.data();
      JDIMENSION y = info.output_scanline;
      // Reading one line at a time keeps the CMYK scratch buffer to a single row. A zero count
      // raises a libjpeg error, which jumps to the caller's setjmp.
      if (jpeg_read_scanlines(&info, &row, 1) != 1) ERREXIT(&info, JERR_INPUT_EMPTY);
      CmykRowToBgr(cmykRow.data(), rows[y], static_cast<int>(info.output_width), inverted);
    } else {
      // For other colour spaces libjpeg writes straight into the caller's rows. Each call asks for
      // all remaining lines, and libjpeg may return fewer.
      JDIMENSION n = jpeg_read_scanlines(&info, rows + info.output_scanline,
                                         info.output_height - info.output_scanline);
      if (n == 0) ERREXIT(&info, JERR_INPUT_EMPTY);
    }
    const JDIMENSION done = info.output_scanline;
    // A band is reported once at least kBandRows new lines are done, and the remainder at the end.
    // With 100 lines read one at a time the bands are (0,32), (32,32), (64,32), (96,4).
    if (bands && (done - reported >= kBandRows || done == info.output_height)) {
      if (!(*bands)(static_cast<int>(reported), static_cast<int>(done - reported))) return false;
      reported = done;
    }
  }
  return true;
}

// Base luminance and chrominance tables of 64 entries each. JpegEstimateQuality scales them by
// libjpeg's quality rule and compares the result with a file's tables.
const uint16_t kStdLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint16_t kStdChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

}  // namespace

bool JpegReadHeader(const uint8_t* data, size_t size, TJpegHeader& header)
{
  // d is declared before setjmp, so its destructor runs on every return, including a return after
  // a jump.
  TDecompressor d;
  if (!Begin(d, data, size)) return false;
  TJpegHeader h;
  // h exists before this jump point and is copied out only at the end, so a failed read leaves
  // header unchanged.
  if (setjmp(d.Error.Jump)) return false;
  // Saving COM and every APPn segment at full length fills marker_list, which becomes Markers;
  // EXIF and ICC data are later found there.
  jpeg_save_markers(&d.Info, JPEG_COM, 0xFFFF);
  for (int i = 0; i < 16; ++i) jpeg_save_markers(&d.Info, JPEG_APP0 + i, 0xFFFF);
  // TRUE requires an image, so a stream that holds only tables fails.
  if (jpeg_read_header(&d.Info, TRUE) != JPEG_HEADER_OK) return false;
  h.Width = static_cast<int>(d.Info.image_width);
  h.Height = static_cast<int>(d.Info.image_height);
  h.Components = d.Info.num_components;
  // With no components there is no comp_info to read below.
  if (h.Components < 1) return false;
  for (int c = 0; c < h.Components; ++c) {
    h.MaxHSamp = std::max(h.MaxHSamp, d.Info.comp_info[c].h_samp_factor);
    h.MaxVSamp = std::max(h.MaxVSamp, d.Info.comp_info[c].v_samp_factor);
  }
  // Component 0 is taken as the luma channel.
  h.LumaHSamp = d.Info.comp_info[0].h_samp_factor;
  h.LumaVSamp = d.Info.comp_info[0].v_samp_factor;
  for (int t = 0; t < 2; ++t) {
    // Table slots as the first (luma) and second (chroma) component use them.
    int slot = t < h.Components ? d.Info.comp_info[t].quant_tbl_no : -1;
    // A slot is copied only when it is in range and libjpeg loaded a table into it. Otherwise
    // HasQuant stays false, for example for the chroma entry of a one-component file.
    if (slot >= 0 && slot < NUM_QUANT_TBLS && d.Info.quant_tbl_ptrs[slot]) {
      h.HasQuant[t] = true;
      for (int i = 0; i < 64; ++i) h.Quant[t][i] = d.Info.quant_tbl_ptrs[slot]->quantval[i];
    }
  }
  // Markers keeps file order: libjpeg's marker code and the payload without its length bytes.
  for (jpeg_saved_marker_ptr m = d.Info.marker_list; m; m = m->next)
    h.Markers.push_back({m->marker, QByteArray(reinterpret_cast<const char*>(m->data),
                                               static_cast<qsizetype>(m->data_length))});
  // JFIF density counts only when both values are positive. Unit 1 is dots per inch; unit 2 is
  // dots per centimetre and is turned into per inch, so 118 gives 299.72. Unit 0 leaves the
  // resolution unset.
  if (d.Info.saw_JFIF_marker && d.Info.X_density > 0 && d.Info.Y_density > 0) {
    if (d.Info.density_unit == 1) {
      h.XResolution = d.Info.X_density;
      h.YResolution = d.Info.Y_density;
    } else if (d.Info.density_unit == 2) {
      h.XResolution = d.Info.X_density * 2.54;
      h.YResolution = d.Info.Y_density * 2.54;
    }
  }
  header = std::move(h);
  return true;
}

QByteArray JpegIccProfile(const std::vector<TJpegMarker>& markers)
{
  // APP2 "ICC_PROFILE\0", sequence number (1..count), count, then that part of the profile.
  constexpr int kHeader = 14;
  std::vector<const TJpegMarker*> parts;
  int count = 0;
  for (const TJpegMarker& m : markers) {
    // Only APP2 segments that start with the 12-byte ICC_PROFILE tag and carry at least one
    // profile byte count; all others are skipped.
    if (m.Code != JPEG_APP0 + 2 || m.Data.size() <= kHeader || std::memcmp(m.Data.constData(), "ICC_PROFILE\0", 12) != 0)
      continue;
    const int seq = static_cast<uint8_t>(m.Data[12]);
    const int n = static_cast<uint8_t>(m.Data[13]);
    // Every part must state the same count and a sequence number from 1 to count. Any disagreement
    // drops the whole profile.
    if (n == 0 || seq == 0 || seq > n || (count && n != count)) return {};
    if (!count) {
      count = n;
      // The first valid part fixes the count and gives parts one slot per sequence number.
      parts.assign(size_t(n), nullptr);
    }
    if (parts[size_t(seq - 1)]) return {};  // the same part twice
    parts[size_t(seq - 1)] = &m;
  }
  QByteArray icc;
  // Parts are joined in sequence order, not file order. With count 3 and only parts 1 and 3
  // present, slot 2 is null and the result is empty.
  for (const TJpegMarker* m : parts) {
    if (!m) return {};  // a part is missing
    icc.append(m->Data.constData() + kHeader, m->Data.size() - kHeader);
  }
  return icc;
}

bool JpegReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  TJpegHeader h;
  if (!JpegReadHeader(data, size, h)) return false;
  if (!SizeAcceptable(h.Width, h.Height)) return false;
  info.Format = TLxRawFormat::Jpeg;
  info.Width = h.Width;
  info.Height = h.Height;
  info.Properties.clear();
  for (const TJpegMarker& m : h.Markers) {
    // Only the first APP1 with the Exif tag is decoded. Its six-byte tag is skipped so that
    // LxDecodeExifBlock sees the TIFF header.
    if (m.Code == JPEG_APP0 + 1 && m.Data.size() > 6 && std::memcmp(m.Data.constData(), "Exif\0\0", 6) == 0) {
      LxDecodeExifBlock(reinterpret_cast<const uint8_t*>(m.Data.constData()) + 6,
                        static_cast<size_t>(m.Data.size() - 6), info.Properties);
      break;
    }
  }
  info.IccProfile = JpegIccProfile(h.Markers);
  info.XResolution = h.XResolution;
  info.YResolution = h.YResolution;
  // JFIF density takes precedence. The EXIF resolution is used only when JFIF gave none, and both
  // values become 0 when neither source gives one.
  if (info.XResolution <= 0) {
    double x = 0, y = 0;
    if (ExifResolution(info.Properties, x, y)) {
      info.XResolution = x;
      info.YResolution = y;
    } else {
      info.XResolution = info.YResolution = 0;
    }
  }
  return true;
}

bool JpegDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride,
                const TLxDecodedRows* bands)
{
  TDecompressor d;
  if (!Begin(d, data, size) || !bits) return false;
  std::vector<JSAMPROW> rows;
  std::vector<uint8_t> cmykRow;
  // First jump point. It covers header reading, before the row buffers exist.
  if (setjmp(d.Error.Jump)) return false;
  jpeg_read_header(&d.Info, TRUE);
  // The stored size is checked before any output row is touched.
  if (!SizeAcceptable(d.Info.image_width, d.Info.image_height)) return false;
  // JCS_EXT_BGR is a libjpeg-turbo extension that writes blue-green-red directly. libjpeg cannot
  // convert CMYK that way, so ReadRows converts it row by row.
  d.Info.out_color_space = IsCmyk(d.Info) ? JCS_CMYK : JCS_EXT_BGR;
  // Fills output_width and output_height. With no scaling they equal the image size, and bits must
  // hold output_height rows of output_width*3 bytes at stride.
  jpeg_calc_output_dimensions(&d.Info);
  const int height = static_cast<int>(d.Info.output_height);
  // Buffers are sized between two jump points, so no local changes after the active one.
  rows.resize(static_cast<size_t>(height));
  // Row pointers use stride as given, so a negative stride addresses a bottom-up buffer.
  for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = bits + y * stride;
  if (d.Info.out_color_space == JCS_CMYK) cmykRow.resize(size_t(d.Info.output_width) * 4);
  // Armed again after the resizes, so that a jump during decoding sees the vectors in their final
  // state.
  if (setjmp(d.Error.Jump)) return false;
  jpeg_start_decompress(&d.Info);
  // False from ReadRows means the band callback asked to stop; the destructor then releases the
  // decompressor.
  if (!ReadRows(d.Info, rows.data(), cmykRow, bands)) return false;
  jpeg_finish_decompress(&d.Info);
  return true;
}

bool JpegDecodeScaled(const uint8_t* data, size_t size, int scaleDenom, TBgrImage& out)
{
  TDecompressor d;
  if (!Begin(d, data, size)) return false;
  std::vector<JSAMPROW> rows;
  std::vector<uint8_t> cmykRow;
  TBgrImage image;
  if (setjmp(d.Error.Jump)) return false;
  jpeg_read_header(&d.Info, TRUE);
  if (!SizeAcceptable(d.Info.image_width, d.Info.image_height)) return false;
  d.Info.out_color_space = IsCmyk(d.Info) ? JCS_CMYK : JCS_EXT_BGR;
  // With scale_num 1, a scaleDenom of 8 gives an image about one eighth as wide and high, produced
  // by a reduced-size DCT rather than by resampling.
  d.Info.scale_num = 1;
  d.Info.scale_denom = static_cast<unsigned>(scaleDenom);
  jpeg_calc_output_dimensions(&d.Info);
  // image is sized from the scaled output dimensions, not from the stored ones.
  if (!image.Allocate(static_cast<int>(d.Info.output_width), static_cast<int>(d.Info.output_height)))
    return false;
  rows.resize(static_cast<size_t>(image.Height));
  for (int y = 0; y < image.Height; ++y) rows[static_cast<size_t>(y)] = image.Row(y);
  if (d.Info.out_color_space == JCS_CMYK) cmykRow.resize(size_t(d.Info.output_width) * 4);
  // Second jump point, after all buffers are sized, as in JpegDecode.
  if (setjmp(d.Error.Jump)) return false;
  jpeg_start_decompress(&d.Info);
  ReadRows(d.Info, rows.data(), cmykRow);
  jpeg_finish_decompress(&d.Info);
  // out changes only on success.
  out = std::move(image);
  return true;
}

namespace {

// Compressed bytes go straight into a growing QByteArray.
struct TByteArrayDest {
  // First member, because libjpeg keeps cinfo->dest and EmptyDest and TermDest cast it back to the
  // whole struct.
  jpeg_destination_mgr Pub;
  // The array both receives the bytes and provides the free space. Its size is the capacity, not
  // the output length, until TermDest trims it.
  QByteArray* Out;
  bool OutOfMemory = false;
};

void InitDest(j_compress_ptr) {}

// libjpeg calls this when the whole free region is full, so new space starts at the old size.
// Doubling keeps the number of reallocations logarithmic in the output length.
boolean EmptyDest(j_compress_ptr cinfo)
{
  auto* dest = reinterpret_cast<TByteArrayDest*>(cinfo->dest);
  const qsizetype used = dest->Out->size();
  try {
    dest->Out->resize(used * 2);
  } catch (const std::bad_alloc&) {
    // The flag carries the failure out of the catch block, so the jump is taken only after the
    // handler has finished.
    dest->OutOfMemory = true;
  }
  if (dest->OutOfMemory) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  dest->Pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->Out->data()) + used;
  dest->Pub.free_in_buffer = static_cast<size_t>(dest->Out->size() - used);
  return TRUE;
}

void TermDest(j_compress_ptr cinfo)
{
  auto* dest = reinterpret_cast<TByteArrayDest*>(cinfo->dest);
  // Drops the unused tail, so the array then holds exactly the compressed stream.
  dest->Out->resize(dest->Out->size() - static_cast<qsizetype>(dest->Pub.free_in_buffer));
}

// Compressor counterpart of TDecompressor: it is destroyed only once it has been created.
struct TCompressor {
  jpeg_compress_struct Info;
  TJpegError Error;
  bool Created = false;
  ~TCompressor()
  {
    if (Created) jpeg_destroy_compress(&Info);
  }
};

uint16_t Density(double dpi)
{
  // Rounds to whole dots and clamps to the 16-bit JFIF field, at least 1. For example, 72.4 gives
  // 72 and 0.3 gives 1.
  double v = std::nearbyint(dpi);
  return static_cast<uint16_t>(v < 1 ? 1 : v > 65535 ? 65535 : v);
}

}  // namespace

namespace {

// Everything but the destination, which the two public forms set up.
bool EncodeWith(const uint8_t* bits, ptrdiff_t stride, int width, int height,
                const TJpegEncodeOptions& options, jpeg_destination_mgr* dest, int restartRows = 0)
{
  // c, rows, app1 and app2 are all built before the first setjmp, so a jump never skips their
  // construction.
  TCompressor c;
  std::vector<JSAMPROW> rows;
  try {
    rows.resize(static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<JSAMPROW>(bits + y * stride);
  // Everything with a destructor exists before the jump points.
  QByteArray app1;
  // 65533 is the largest payload of a marker segment, because its 16-bit length also counts its
  // own two bytes. A larger EXIF block is left out.
  if (!options.ExifBlock.isEmpty() && options.ExifBlock.size() + 6 <= 65533)
    app1 = QByteArray("Exif\0\0", 6) + options.ExifBlock;
  std::vector<QByteArray> app2;
  {
    // The profile in parts of at most 65519 bytes, each behind its header.
    constexpr qsizetype kPart = 65533 - 14;
    const QByteArray& icc = options.IccProfile;
    // The part count uses ceiling division, so a 200000-byte profile needs 4 parts. More than 255
    // parts cannot be numbered in one byte, so such a profile is not written.
    const qsizetype parts = (icc.size() + kPart - 1) / kPart;
    if (parts > 0 && parts <= 255)
      for (qsizetype k = 0; k < parts; ++k) {
        QByteArray part("ICC_PROFILE\0", 12);
        // Sequence numbers start at 1, matching what JpegIccProfile expects.
        part.append(char(k + 1));
        part.append(char(parts));
        part.append(icc.mid(k * kPart, kPart));
        app2.push_back(std::move(part));
      }
  }
  InitError(c.Error);
  c.Info.err = &c.Error.Pub;
  if (setjmp(c.Error.Jump)) return false;
  jpeg_create_compress(&c.Info);
  c.Created = true;
  // Armed again once Created is true, because a local changed after setjmp need not keep its new
  // value across a longjmp. The destructor then sees the flag and frees the compressor.
  if (setjmp(c.Error.Jump)) return false;
  c.Info.dest = dest;
  c.Info.image_width = static_cast<JDIMENSION>(width);
  c.Info.image_height = static_cast<JDIMENSION>(height);
  c.Info.input_components = 3;
  c.Info.in_color_space = JCS_EXT_BGR;
  // jpeg_set_defaults must come after in_color_space, since it picks the JPEG colour space from
  // it. Grayscale then turns the three-channel input into one component.
  jpeg_set_defaults(&c.Info);
  if (options.Grayscale) jpeg_set_colorspace(&c.Info, JCS_GRAYSCALE);
  // force_baseline TRUE keeps every table value within 1..255.
  jpeg_set_quality(&c.Info, std::clamp(options.Quality, 0, 100), TRUE);
  if (!options.Grayscale) {
    // Only the luma factors are set; chroma keeps its defaults. HSamp 2 with VSamp 1 gives 4:2:2.
    c.Info.comp_info[0].h_samp_factor = std::clamp(options.HSamp, 1, 4);
    c.Info.comp_info[0].v_samp_factor = std::clamp(options.VSamp, 1, 4);
  }
  c.Info.write_JFIF_header = options.WriteJfif ? TRUE : FALSE;
  if (options.XResolution > 0 && options.YResolution > 0) {
    // Unit 1 means dots per inch.
    c.Info.density_unit = 1;
    c.Info.X_density = Density(options.XResolution);
    c.Info.Y_density = Density(options.YResolution);
  }
  // restart_in_rows puts a restart marker after that many rows of blocks. EncodeInPieces passes 1.
  if (restartRows > 0) c.Info.restart_in_rows = restartRows;
  // Marker segments may be written only between jpeg_start_compress and the first scanline, which
  // fixes this order. The JFIF APP0, when wanted, is written here ahead of them.
  jpeg_start_compress(&c.Info, TRUE);
  if (options.Markers) {
    for (const TJpegMarker& m : *options.Markers) {
      // Oversized caller segments are skipped rather than failing the encode.
      if (m.Data.size() <= 65533)
        jpeg_write_marker(&c.Info, m.Code, reinterpret_cast<const JOCTET*>(m.Data.constData()),
                          static_cast<unsigned>(m.Data.size()));
    }
  }
  if (!app1.isEmpty()) {
    jpeg_write_marker(&c.Info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                      static_cast<unsigned>(app1.size()));
  }
  for (const QByteArray& part : app2)
    jpeg_write_marker(&c.Info, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(part.constData()),
                      static_cast<unsigned>(part.size()));
  // jpeg_write_scanlines may take fewer rows than offered, so the loop resumes at next_scanline.
  while (c.Info.next_scanline < c.Info.image_height)
    jpeg_write_scanlines(&c.Info, rows.data() + c.Info.next_scanline,
                         c.Info.image_height - c.Info.next_scanline);
  // Ends through the destination's term_destination, which trims or flushes the last bytes.
  jpeg_finish_compress(&c.Info);
  return true;
}

// libjpeg refuses dimensions above 65500.
bool EncodableSize(int width, int height) { return width > 0 && height > 0 && width <= 65500 && height <= 65500; }

// Compressed bytes go to the file in large chunks as they are produced.
struct TFileDest {
  // First member, for the same cast as in TByteArrayDest.
  jpeg_destination_mgr Pub;
  TAtomicFile* File = nullptr;
  std::vector<JOCTET> Buffer;
};

// Writes the full buffer to the file and hands the whole buffer back to libjpeg. A write failure
// becomes a libjpeg error, so EncodeWith returns false.
boolean EmptyFileDest(j_compress_ptr cinfo)
{
  auto* dest = reinterpret_cast<TFileDest*>(cinfo->dest);
  if (!dest->File->Write(reinterpret_cast<const char*>(dest->Buffer.data()), dest->Buffer.size()))
    ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->Pub.next_output_byte = dest->Buffer.data();
  dest->Pub.free_in_buffer = dest->Buffer.size();
  return TRUE;
}

void TermFileDest(j_compress_ptr cinfo)
{
  auto* dest = reinterpret_cast<TFileDest*>(cinfo->dest);
  // At the end only the filled part of the buffer is written.
  const size_t used = dest->Buffer.size() - dest->Pub.free_in_buffer;
  if (!dest->File->Write(reinterpret_cast<const char*>(dest->Buffer.data()), used))
    ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

namespace {

// Thread count for JpegEncode; at 1 the image is never split. It is atomic so it can be changed
// while another thread encodes.
std::atomic<int> gEncodeThreads{1};

// Declared here so that EncodeInPieces can fall back to it.
bool EncodeToMemory(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TJpegEncodeOptions& options,
                    int restartRows, QByteArray& out);

// Offset of the first marker segment with one of the codes before the scan data, or -1.
qsizetype FindSegment(const QByteArray& data, std::initializer_list<uint8_t> codes)
{
  const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
  const qsizetype n = data.size();
  // Starts after the two SOI bytes. The loop stops at any byte that does not start a marker, or
  // when fewer than the four bytes of marker and length remain.
  qsizetype pos = 2;  // after SOI
  while (pos + 4 <= n && p[pos] == 0xFF) {
    const uint8_t code = p[pos + 1];
    for (uint8_t c : codes)
      if (code == c) return pos;
    // The codes are tested first, so asking for 0xDA finds the scan header itself.
    if (code == 0xDA) return -1;  // scan data follows
    // Steps over the marker and its payload; the big-endian length includes its own two bytes.
    pos += 2 + ((qsizetype(p[pos + 2]) << 8) | p[pos + 3]);
  }
  return -1;
}

// Encodes the image as Parts horizontal pieces, each on its own thread, with a restart
// marker at every row of blocks, and joins them into one stream: the headers and scan of
// the first piece, then the scan data of the others with their restart markers renumbered
// to continue the sequence. Every piece starts at a restart, so it needs nothing from the
// pieces above it; the pixels decode exactly as from a stream written in one piece.
bool EncodeInPieces(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TJpegEncodeOptions& options,
                    int parts, QByteArray& out)
{
  // Height in pixels of one row of blocks (one MCU row): 8, or 8 times the luma vertical factor,
  // for example 16 for 4:2:0.
  const int blockRows = options.Grayscale ? 8 : 8 * std::clamp(options.VSamp, 1, 4);
  const int rowsOfBlocks = (height + blockRows - 1) / blockRows;
  // Each piece gets at least 8 rows of blocks. With fewer than two pieces the image is encoded
  // whole.
  parts = std::min(parts, rowsOfBlocks / 8);
  if (parts < 2) return EncodeToMemory(bits, stride, width, height, options, 0, out);

  std::vector<QByteArray> pieces(static_cast<size_t>(parts));
  std::vector<int> first(static_cast<size_t>(parts) + 1);
  // Boundaries fall on whole rows of blocks, so every piece starts at a restart. Example: a height
  // of 1000 with 16-pixel rows gives 63 rows of blocks, and 4 parts split at 0, 240, 496, 752 and
  // 1000.
  for (int k = 0; k <= parts; ++k) first[size_t(k)] = std::min(height, rowsOfBlocks * k / parts * blockRows);
  TJpegEncodeOptions rest = options;  // only the scan data of the later pieces is kept
  rest.Markers = nullptr;
  rest.ExifBlock.clear();
  rest.WriteJfif = false;
  // char rather than bool, so each thread writes its own byte of the vector.
  std::vector<char> ok(static_cast<size_t>(parts), 0);
  auto encode = [&](int k) {
    const int y0 = first[size_t(k)];
    // Every piece, the first included, uses restart_in_rows 1, so its rows of blocks match the
    // intervals counted below.
    ok[size_t(k)] = EncodeToMemory(bits + y0 * stride, stride, width, first[size_t(k) + 1] - y0, k ? rest : options, 1,
                                   pieces[size_t(k)]);
  };
  std::vector<std::thread> threads;
  try {
    // Piece 0 runs on the calling thread. If a thread cannot start, the threads already started
    // are joined and the image is encoded whole.
    for (int k = 1; k < parts; ++k) threads.emplace_back(encode, k);
  } catch (const std::system_error&) {
    for (std::thread& t : threads) t.join();
    return EncodeToMemory(bits, stride, width, height, options, 0, out);
  }
  encode(0);
  for (std::thread& t : threads) t.join();
  for (char k : ok)
    if (!k) return false;

  // The first piece describes the whole image.
  QByteArray& head = pieces[0];
  // Baseline or extended sequential SOF. Its height sits 5 and 6 bytes after the marker start,
  // after the length and the precision. It first holds only the first piece's height, so it is set
  // to the full image height.
  const qsizetype sof = FindSegment(head, {0xC0, 0xC1});
  if (sof < 0 || sof + 9 > head.size() || !head.endsWith("\xFF\xD9")) return false;
  head[sof + 5] = char(height >> 8);
  head[sof + 6] = char(height & 0xFF);
  // Removes the first piece's EOI so that scan data can follow it.
  head.chop(2);
  // A piece of N rows of blocks holds N intervals and N-1 restart markers, numbered modulo 8.
  // Example: 15 intervals with 14 markers inside.
  int restarts = (first[1] + blockRows - 1) / blockRows;  // intervals written so far
  for (int k = 1; k < parts; ++k) {
    const QByteArray& piece = pieces[size_t(k)];
    const qsizetype sos = FindSegment(piece, {0xDA});
    if (sos < 0 || !piece.endsWith("\xFF\xD9")) return false;
    // Scan data starts after the SOS segment. The last two bytes are the piece's EOI and are left
    // out.
    const qsizetype data = sos + 2 + ((qsizetype(uint8_t(piece[sos + 2])) << 8) | uint8_t(piece[sos + 3]));
    const qsizetype end = piece.size() - 2;
    if (data > end) return false;
    // This marker closes the previous piece's last interval: with 15 intervals written it is
    // (15-1)&7, that is RST6.
    head.append(char(0xFF));
    head.append(char(0xD0 + ((restarts - 1) & 7)));
    const qsizetype at = head.size();
    head.append(piece.constData() + data, end - data);
    // Stuffed data bytes are FF 00: any FF D0..D7 here is a restart marker.
    auto* p = reinterpret_cast<uint8_t*>(head.data());
    for (qsizetype i = at; i + 1 < head.size(); ++i)
      if (p[i] == 0xFF && p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7) {
        // Shifts a piece's own numbering by the count so far: with restarts at 15, the piece's
        // RST0 becomes RST7 and its RST1 becomes RST0. The skip keeps the marker's second byte
        // from being read as the start of a new one.
        p[i + 1] = uint8_t(0xD0 + ((p[i + 1] - 0xD0 + restarts) & 7));
        ++i;
      }
    restarts += (first[size_t(k) + 1] - first[size_t(k)] + blockRows - 1) / blockRows;
  }
  head.append("\xFF\xD9", 2);
  out = std::move(head);
  return true;
}

}  // namespace

// Clamped to 1..64.
void SetJpegEncodeThreads(int threads) { gEncodeThreads.store(std::clamp(threads, 1, 64)); }

bool JpegEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height,
                const TJpegEncodeOptions& options, QByteArray& out)
{
  if (!bits || !EncodableSize(width, height)) return false;
  // Pieces pay off on large images only.
  const int threads = gEncodeThreads.load();
  // 1<<22 is 4194304 pixels, for example 2048 by 2048.
  if (threads > 1 && int64_t(width) * height >= (int64_t(1) << 22))
    return EncodeInPieces(bits, stride, width, height, options, threads, out);
  return EncodeToMemory(bits, stride, width, height, options, 0, out);
}

namespace {

bool EncodeToMemory(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TJpegEncodeOptions& options,
                    int restartRows, QByteArray& out)
{
  TByteArrayDest dest;
  QByteArray buffer;
  try {
    // The initial capacity is a quarter of the pixel count and at least 64 KiB; 4000 by 3000
    // starts at 3000000 bytes. EmptyDest grows it from there.
    buffer.resize(static_cast<qsizetype>(std::max<int64_t>(65536, int64_t(width) * height / 4)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  dest.Out = &buffer;
  dest.Pub.init_destination = InitDest;
  dest.Pub.empty_output_buffer = EmptyDest;
  dest.Pub.term_destination = TermDest;
  dest.Pub.next_output_byte = reinterpret_cast<JOCTET*>(buffer.data());
  dest.Pub.free_in_buffer = static_cast<size_t>(buffer.size());
  // buffer is local, so a failed encode leaves out untouched.
  if (!EncodeWith(bits, stride, width, height, options, &dest.Pub, restartRows)) return false;
  out = std::move(buffer);
  return true;
}

}  // namespace

bool JpegEncodeToFile(const uint8_t* bits, ptrdiff_t stride, int width, int height,
                      const TJpegEncodeOptions& options, TAtomicFile& file)
{
  if (!bits || !EncodableSize(width, height)) return false;
  TFileDest dest;
  try {
    // A 1 MiB staging buffer, so the file gets writes of that size until the last one.
    dest.Buffer.resize(size_t(1) << 20);
  } catch (const std::bad_alloc&) {
    return false;
  }
  dest.File = &file;
  dest.Pub.init_destination = InitDest;
  dest.Pub.empty_output_buffer = EmptyFileDest;
  dest.Pub.term_destination = TermFileDest;
  dest.Pub.next_output_byte = dest.Buffer.data();
  dest.Pub.free_in_buffer = dest.Buffer.size();
  return EncodeWith(bits, stride, width, height, options, &dest.Pub);
}

int JpegEstimateQuality(const uint16_t* table, bool chroma)
{
  // table holds 64 entries in the same order as the base tables.
  const uint16_t* std = chroma ? kStdChrominance : kStdLuminance;
  int best = 0;
  long bestError = -1;
  for (int q = 100; q >= 1; --q) {
    // libjpeg's quality scaling: below 50 the factor is 5000/q percent, otherwise 200-2q. Example:
    // at q 75 the scale is 50, so a base value of 16 becomes (16*50+50)/100 = 8.
    long scale = q < 50 ? 5000 / q : 200 - 2 * q;
    long error = 0;
    for (int i = 0; i < 64; ++i) {
      long t = (std[i] * scale + 50) / 100;
      t = std::clamp(t, 1L, 255L);
      error += std::labs(t - long(table[i]));
    }
    // The quality whose scaled table has the smallest total absolute difference wins. The strict
    // comparison keeps the higher quality on a tie, because higher qualities are tried first.
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = q;
    }
  }
  return best;
}

}  // namespace LxCodecs
