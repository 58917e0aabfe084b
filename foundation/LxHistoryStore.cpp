/*
 * Keeps blocks of pixel rows compressed with zstd, split into pieces of about a megabyte that pool
 * threads compress and decompress in parallel, each with its own per-thread scratch. Put
 * compresses a block and counts it as resident; then Spill moves the oldest resident blocks into a
 * spill file until the resident total is back within the budget. ForEachPiece decompresses a block
 * from memory or from the file and serves both Get and Same. Remove drops a block once its last
 * owner lets go, and Allocate and Free manage the file's space as a map of holes. The budget
 * setting and the notice are globals shared by all stores.
 */
#include "foundation/LxHistoryStore.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "kernels/LxParallel.h"

#include <QDir>
#include <QFile>

#include <zstd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Fast enough that storing a 24-megapixel step costs a fraction of computing it.
constexpr int CompressionLevel = 1;
// Rows per piece are chosen so that a piece holds about this many bytes.
constexpr size_t PieceBytes = size_t(1) << 20;

// Zero means the default budget. A store reads this only when it is built with a budget of 0 or
// less, or when SetBudget is given 0 or less.
std::atomic<int64_t> gBudget{0};
// Empty until LxSetHistoryNotice is called, so Spill tests it before calling it.
TLxHistoryNotice gNotice;

// Scratch per thread: the pool's threads live on, so their contexts are made once.
struct TScratch
{
  // Made lazily by the first piece this thread compresses; null again means creation failed and
  // the piece fails.
  ZSTD_CCtx* Compress = nullptr;
  ZSTD_DCtx* Decompress = nullptr;
  // Raw holds one piece uncompressed and Packed its compressed bytes; reusing them across pieces
  // avoids allocating a buffer for every piece.
  std::vector<uint8_t> Raw;
  std::vector<uint8_t> Packed;
  ~TScratch()
  {
    ZSTD_freeCCtx(Compress);
    ZSTD_freeDCtx(Decompress);
  }
};

TScratch& Scratch()
{
  // Each pool thread gets its own scratch, so pieces running at the same time never share contexts
  // or buffers.
  thread_local TScratch S;
  return S;
}

class TTempSpillFile final : public ILxSpillFile
{
public:
  explicit TTempSpillFile(int Fd) : FFd(Fd) {}
  // The descriptor is the only reference to the unlinked file, so closing it releases the file's
  // data.
  ~TTempSpillFile() override { ::close(FFd); }

  bool Write(int64_t Offset, const void* Data, size_t Size) override
  {
    const auto* P = static_cast<const uint8_t*>(Data);
    while (Size > 0) {
      // pwrite may write fewer bytes than asked, so the loop resumes after what was written. EINTR
      // is retried, and 0 or any other error fails the whole write.
      const ssize_t N = ::pwrite(FFd, P, Size, Offset);
      if (N < 0 && errno == EINTR)
        continue;
      if (N <= 0)
        return false;
      P += N;
      Size -= size_t(N);
      Offset += N;
    }
    return true;
  }

  bool Read(int64_t Offset, void* Data, size_t Size) override
  {
    auto* P = static_cast<uint8_t*>(Data);
    while (Size > 0) {
      // A return of 0 means the file ended before Size bytes were read, which counts as a failure
      // just like an error.
      const ssize_t N = ::pread(FFd, P, Size, Offset);
      if (N < 0 && errno == EINTR)
        continue;
      if (N <= 0)
        return false;
      P += N;
      Size -= size_t(N);
      Offset += N;
    }
    return true;
  }

  void Truncate(int64_t Size) override
  {
    // A failed truncate is ignored.
    if (::ftruncate(FFd, Size) != 0) {
      // Only space is lost; the blocks before Size are untouched.
    }
  }

private:
  int FFd;
};

}  // namespace

std::unique_ptr<ILxSpillFile> LxCreateTempSpillFile()
{
  const QByteArray Dir = QFile::encodeName(QDir::tempPath());
  // A temporary folder that does not exist has no path (not the root folder).
  if (Dir.isEmpty())
    return nullptr;
  // A file without a name, where the system has them; otherwise one that loses its name at once.
  int Fd = ::open(Dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // O_TMPFILE fails where the system or file system lacks it; the fallback makes a named file and
  // unlinks it at once, and the open descriptor keeps the data alive.
  if (Fd < 0) {
    QByteArray Template = Dir + "/halvora-undo-XXXXXX";
    Fd = ::mkostemp(Template.data(), O_CLOEXEC);
    if (Fd < 0)
      return nullptr;
    ::unlink(Template.constData());
  }
  return std::make_unique<TTempSpillFile>(Fd);
}

int64_t LxDefaultHistoryBudget()
{
  // Example: 4,194,304 pages of 4096 bytes (16 GiB) give a 4 GiB budget. When sysconf cannot tell,
  // 1 GiB is used instead.
  const long Pages = ::sysconf(_SC_PHYS_PAGES);
  const long PageSize = ::sysconf(_SC_PAGESIZE);
  if (Pages <= 0 || PageSize <= 0)
    return int64_t(1) << 30;
  return int64_t(Pages) * PageSize / 4;
}

int64_t LxHistoryBudget()
{
  const int64_t Budget = gBudget.load();
  return Budget > 0 ? Budget : LxDefaultHistoryBudget();
}

int64_t LxHistoryBudgetSetting()
{
  return gBudget.load();
}

void LxSetHistoryBudget(int64_t Bytes)
{
  // A negative value is stored as 0, so it also selects the default.
  gBudget.store(std::max<int64_t>(Bytes, 0));
}

void LxSetHistoryNotice(TLxHistoryNotice Notice)
{
  gNotice = std::move(Notice);
}

// ---------------------------------------------------------------------------------------------
// TLxHistoryStore
// ---------------------------------------------------------------------------------------------

TLxHistoryStore::TLxHistoryStore(int64_t Budget)
  : FBudget(Budget > 0 ? Budget : LxHistoryBudget()), FFactory(LxCreateTempSpillFile)
{
}

TLxHistoryStore::~TLxHistoryStore() = default;

void TLxHistoryStore::SetBudget(int64_t Bytes)
{
  // Spilling right away means that lowering the budget moves blocks out now. Raising it brings
  // nothing back into memory.
  FBudget = Bytes > 0 ? Bytes : LxHistoryBudget();
  Spill();
}

TLxHistoryStore::TId TLxHistoryStore::Put(const uint8_t* First, ptrdiff_t Stride, int32_t Rows, size_t RowBytes)
{
  // 0 is never a real id, because FNextId starts at 1.
  if (!First || Rows <= 0 || RowBytes == 0)
    return 0;
  TBlock Block;
  Block.Rows = Rows;
  Block.RowBytes = RowBytes;
  // Example: RowBytes 24000 gives 1048576 / 24000 = 43 rows per piece. A row above 1 MiB gets one
  // row per piece, and a block shorter than 43 rows becomes a single piece.
  Block.RowsPerPiece = static_cast<int32_t>(std::clamp<size_t>(PieceBytes / RowBytes, 1, size_t(Rows)));
  // Ceiling division: 4000 rows at 43 per piece give 94 pieces, the last holding 42 rows.
  const int64_t Count = (Rows + Block.RowsPerPiece - 1) / Block.RowsPerPiece;
  Block.Pieces.resize(size_t(Count));
  Block.Sizes.resize(size_t(Count));
  std::atomic<bool> Failed{false};
  TLxParallelRun Run;
  // Each call writes only its own slot in Pieces and Sizes, so the threads need no lock.
  LxParallelItems(Count, Run, [&](int64_t Piece) {
    // Once any piece has failed, the pieces still waiting skip their work.
    if (Failed.load(std::memory_order_relaxed))
      return;
    try {
      const int32_t Row0 = int32_t(Piece) * Block.RowsPerPiece;
      const int32_t N = std::min(Block.RowsPerPiece, Rows - Row0);
      TScratch& S = Scratch();
      if (!S.Compress)
        S.Compress = ZSTD_createCCtx();
      const size_t RawSize = size_t(N) * RowBytes;
      S.Raw.resize(RawSize);
      for (int32_t R = 0; R < N; ++R)
        std::memcpy(S.Raw.data() + size_t(R) * RowBytes, First + (Row0 + R) * Stride, RowBytes);
      // The zstd bound guarantees that compression cannot run out of room.
      S.Packed.resize(ZSTD_compressBound(RawSize));
      const size_t Size = S.Compress ? ZSTD_compressCCtx(S.Compress, S.Packed.data(), S.Packed.size(),
                                                         S.Raw.data(), RawSize, CompressionLevel)
                                     : 0;
      // Sizes keeps 32-bit sizes, so a larger piece is refused.
      if (!S.Compress || ZSTD_isError(Size) || Size > UINT32_MAX) {
        Failed = true;
        return;
      }
      // An exact-size copy, because Packed is reused for this thread's next piece.
      auto Piece_ = std::unique_ptr<uint8_t[]>(new uint8_t[Size]);
      std::memcpy(Piece_.get(), S.Packed.data(), Size);
      Block.Pieces[size_t(Piece)] = std::move(Piece_);
      Block.Sizes[size_t(Piece)] = uint32_t(Size);
    } catch (const std::bad_alloc&) {
      Failed = true;
    }
  });
  // The partly filled Block is destroyed here, so nothing is counted and no id is used.
  if (Failed)
    return 0;
  for (uint32_t Size : Block.Sizes)
    Block.Bytes += Size;
  // Ids only grow, so the map's order is age order, and Spill walks it oldest first.
  const TId Id = FNextId++;
  FResident += Block.Bytes;
  FBlocks.emplace(Id, std::move(Block));
  // The new block counts toward FResident at once and may push older blocks, or itself, out to the
  // file.
  Spill();
  return Id;
}

bool TLxHistoryStore::ForEachPiece(
    const TBlock& Block,
    const std::function<bool(int64_t Piece, int32_t Row0, int32_t Rows, const uint8_t* Bytes)>& Use) const
{
  // Pieces lie back to back from Block.Offset. Example: sizes 300 and 500 at offset 1000 give
  // offsets 1000 and 1300.
  std::vector<int64_t> Offsets;
  if (Block.Offset >= 0) {
    Offsets.resize(Block.Sizes.size());
    int64_t At = Block.Offset;
    for (size_t i = 0; i < Block.Sizes.size(); ++i) {
      Offsets[i] = At;
      At += Block.Sizes[i];
    }
  }
  std::atomic<bool> Failed{false};
  TLxParallelRun Run;
  // Use runs on pool threads for different pieces at the same time, so it must touch only the rows
  // of its own piece.
  LxParallelItems(int64_t(Block.Sizes.size()), Run, [&](int64_t Piece) {
    if (Failed.load(std::memory_order_relaxed))
      return;
    try {
      const int32_t Row0 = int32_t(Piece) * Block.RowsPerPiece;
      const int32_t N = std::min(Block.RowsPerPiece, Block.Rows - Row0);
      const size_t RawSize = size_t(N) * Block.RowBytes;
      const uint32_t Size = Block.Sizes[size_t(Piece)];
      TScratch& S = Scratch();
      if (!S.Decompress)
        S.Decompress = ZSTD_createDCtx();
      const uint8_t* Packed = nullptr;
      if (Block.Offset >= 0) {
        S.Packed.resize(Size);
        // Reads go by offset and never move a shared file position.
        if (!FFile || !FFile->Read(Offsets[size_t(Piece)], S.Packed.data(), Size)) {
          Failed = true;
          return;
        }
        Packed = S.Packed.data();
      } else {
        Packed = Block.Pieces[size_t(Piece)].get();
      }
      S.Raw.resize(RawSize);
      // A piece that decompresses to any size other than RawSize counts as a failure.
      const size_t Done = S.Decompress ? ZSTD_decompressDCtx(S.Decompress, S.Raw.data(), RawSize, Packed, Size) : 0;
      if (!S.Decompress || ZSTD_isError(Done) || Done != RawSize || !Use(Piece, Row0, N, S.Raw.data()))
        Failed = true;
    } catch (const std::bad_alloc&) {
      Failed = true;
    }
  });
  return !Failed;
}

bool TLxHistoryStore::Get(TId Id, uint8_t* First, ptrdiff_t Stride, int32_t Rows, size_t RowBytes) const
{
  const auto It = FBlocks.find(Id);
  if (It == FBlocks.end() || !First)
    return false;
  const TBlock& Block = It->second;
  // The shape must match exactly, because rows per piece and the piece sizes follow from it.
  if (Block.Rows != Rows || Block.RowBytes != RowBytes)
    return false;
  return ForEachPiece(Block, [&](int64_t, int32_t Row0, int32_t N, const uint8_t* Bytes) {
    for (int32_t R = 0; R < N; ++R)
      std::memcpy(First + (Row0 + R) * Stride, Bytes + size_t(R) * RowBytes, RowBytes);
    return true;
  });
}

bool TLxHistoryStore::Same(TId Id, const uint8_t* First, ptrdiff_t Stride, int32_t Rows, size_t RowBytes) const
{
  const auto It = FBlocks.find(Id);
  if (It == FBlocks.end() || !First)
    return false;
  const TBlock& Block = It->second;
  if (Block.Rows != Rows || Block.RowBytes != RowBytes)
    return false;
  // The first differing row returns false, which sets Failed and stops the remaining pieces.
  return ForEachPiece(Block, [&](int64_t, int32_t Row0, int32_t N, const uint8_t* Bytes) {
    for (int32_t R = 0; R < N; ++R)
      if (std::memcmp(First + (Row0 + R) * Stride, Bytes + size_t(R) * RowBytes, RowBytes) != 0)
        return false;
    return true;
  });
}

TLxHistoryStore::TId TLxHistoryStore::Share(TId Id)
{
  const auto It = FBlocks.find(Id);
  if (It == FBlocks.end())
    return 0;
  // Owners starts at 1 in Put, so each Share needs one more Remove.
  ++It->second.Owners;
  return Id;
}

void TLxHistoryStore::Remove(TId Id)
{
  const auto It = FBlocks.find(Id);
  if (It == FBlocks.end())
    return;
  TBlock& Block = It->second;
  // Other owners still refer to the block, so it stays.
  if (--Block.Owners > 0)
    return;
  if (Block.Offset >= 0) {
    FSpilled -= Block.Bytes;
    Free(Block.Offset, Block.Bytes);
  } else {
    FResident -= Block.Bytes;
  }
  FBlocks.erase(It);
}

bool TLxHistoryStore::IsSpilled(TId Id) const
{
  const auto It = FBlocks.find(Id);
  return It != FBlocks.end() && It->second.Offset >= 0;
}

bool TLxHistoryStore::MoveToFile(TId Id)
{
  const auto It = FBlocks.find(Id);
  if (It == FBlocks.end())
    return false;
  // A block that is already spilled counts as moved.
  return It->second.Offset >= 0 || SpillBlock(It->second);
}

void TLxHistoryStore::Spill()
{
  // The loop stops as soon as FResident is within FBudget, and it skips blocks that are already in
  // the file.
  for (auto It = FBlocks.begin(); FResident > FBudget && It != FBlocks.end(); ++It) {
    if (It->second.Offset >= 0)
      continue;
    if (!SpillBlock(It->second)) {
      // The block stays in memory: losing a step would be worse than running over budget.
      if (!FWriteFailed && gNotice)
        gNotice(GetLocalString(TextHistorySpillFailed));
      // Set so that a run of failures gives the notice only once.
      FWriteFailed = true;
      return;
    }
    // Reset after a success, so a later failure gives the notice again.
    FWriteFailed = false;
  }
}

bool TLxHistoryStore::SpillBlock(TBlock& Block)
{
  // The factory is asked once. A null result sets FFileFailed, and no file is tried again.
  if (!FFile && !FFileFailed) {
    FFile = FFactory ? FFactory() : nullptr;
    FFileFailed = !FFile;
  }
  if (!FFile)
    return false;
  // Space is reserved before writing and given back if any piece fails to write.
  const int64_t Offset = Allocate(Block.Bytes);
  int64_t At = Offset;
  for (size_t i = 0; i < Block.Pieces.size(); ++i) {
    if (!FFile->Write(At, Block.Pieces[i].get(), Block.Sizes[i])) {
      Free(Offset, Block.Bytes);
      return false;
    }
    At += Block.Sizes[i];
  }
  Block.Pieces.clear();
  // clear keeps the vector's storage, and shrink_to_fit asks for it to be released.
  Block.Pieces.shrink_to_fit();
  Block.Offset = Offset;
  FResident -= Block.Bytes;
  FSpilled += Block.Bytes;
  return true;
}

// Example: holes {0:100, 500:300} and a request for 200 skip the first hole, return 500 and leave
// the hole 700:100. With no hole large enough, the space is taken at FFileEnd.
int64_t TLxHistoryStore::Allocate(int64_t Bytes)
{
  // First fit among the holes, else at the end.
  for (auto It = FHoles.begin(); It != FHoles.end(); ++It) {
    if (It->second < Bytes)
      continue;
    const int64_t Offset = It->first;
    const int64_t Rest = It->second - Bytes;
    FHoles.erase(It);
    if (Rest > 0)
      FHoles.emplace(Offset + Bytes, Rest);
    return Offset;
  }
  const int64_t Offset = FFileEnd;
  FFileEnd += Bytes;
  return Offset;
}

void TLxHistoryStore::Free(int64_t Offset, int64_t Bytes)
{
  if (Bytes <= 0)
    return;
  // Assumes no hole already starts at Offset, which holds while each extent is freed once.
  auto It = FHoles.emplace(Offset, Bytes).first;
  // Join with the neighbours.
  if (auto Next = std::next(It); Next != FHoles.end() && It->first + It->second == Next->first) {
    It->second += Next->second;
    FHoles.erase(Next);
  }
  if (It != FHoles.begin()) {
    auto Prev = std::prev(It);
    if (Prev->first + Prev->second == It->first) {
      Prev->second += It->second;
      FHoles.erase(It);
      It = Prev;
    }
  }
  // A hole at the end gives its space back to the disk.
  if (It->first + It->second == FFileEnd) {
    FFileEnd = It->first;
    FHoles.erase(It);
    if (FFile)
      FFile->Truncate(FFileEnd);
  }
}
