// LxHistoryStore: the pixels an undo history keeps, compressed, and beyond a memory budget in a
// temporary file.
//
// A stored block is a run of rows, compressed (zstd, fast level) in pieces of about a megabyte
// so that several threads share the work and a read needs no second full-size buffer. While
// the compressed blocks in memory add up to more than the budget, the oldest ones move to a
// temporary file that nobody else can open and that has no name left on disk, so it goes with
// the process even when the process does not end cleanly. A block that cannot be written
// there (a full disk) stays in memory: the history never loses a step for want of disk space;
// the notice tells the user once.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Where spilled blocks go: a file written and read at offsets. Tests put in one that fails.
class ILxSpillFile
{
public:
  virtual ~ILxSpillFile() = default;
  virtual bool Write(int64_t Offset, const void* Data, size_t Size) = 0;
  virtual bool Read(int64_t Offset, void* Data, size_t Size) = 0;
  // Gives back the space from Size on.
  virtual void Truncate(int64_t Size) = 0;
};

// An anonymous file in the system's temporary folder (QDir::tempPath), readable by the owner
// only and unlinked as soon as it is open; null when none can be made.
std::unique_ptr<ILxSpillFile> LxCreateTempSpillFile();

// A quarter of the physical memory.
int64_t LxDefaultHistoryBudget();
// The budget of stores made from now on, in bytes; 0 or less means the default.
int64_t LxHistoryBudget();
void LxSetHistoryBudget(int64_t Bytes);
// As set: 0 while the default holds.
int64_t LxHistoryBudgetSetting();

// What the stores tell the user (a status message); none by default.
using TLxHistoryNotice = std::function<void(const QString& Text)>;
void LxSetHistoryNotice(TLxHistoryNotice Notice);

class TLxHistoryStore
{
public:
  using TId = uint64_t;
  using TFileFactory = std::function<std::unique_ptr<ILxSpillFile>()>;

  // Budget 0 takes LxHistoryBudget().
  explicit TLxHistoryStore(int64_t Budget = 0);
  ~TLxHistoryStore();
  TLxHistoryStore(const TLxHistoryStore&) = delete;
  TLxHistoryStore& operator=(const TLxHistoryStore&) = delete;

  // Stores Rows rows of RowBytes bytes, the first at First and each Stride bytes after the
  // previous one. 0 when memory was refused (nothing is stored then).
  TId Put(const uint8_t* First, ptrdiff_t Stride, int32_t Rows, size_t RowBytes);
  // Writes the block back in the same shape; false (First's rows partly written or untouched)
  // for an unknown id, another shape or a block the temporary file no longer gives back.
  bool Get(TId Id, uint8_t* First, ptrdiff_t Stride, int32_t Rows, size_t RowBytes) const;
  // True when the block holds exactly these rows (a step's "before" is often the previous
  // step's "after": the two then share one block).
  bool Same(TId Id, const uint8_t* First, ptrdiff_t Stride, int32_t Rows, size_t RowBytes) const;
  // One more owner of the block; each owner removes it once. Returns Id (0 for an unknown one).
  TId Share(TId Id);
  void Remove(TId Id);

  int64_t Budget() const { return FBudget; }
  void SetBudget(int64_t Bytes);
  // Compressed bytes held in memory and in the temporary file.
  int64_t ResidentBytes() const { return FResident; }
  int64_t SpilledBytes() const { return FSpilled; }
  bool IsSpilled(TId Id) const;
  // Moves the block to the temporary file now, whatever the budget (a block that is rarely
  // read); false when it stays in memory.
  bool MoveToFile(TId Id);
  // The temporary file's maker (by default LxCreateTempSpillFile); asked once, when the first
  // block has to leave memory.
  void SetSpillFileFactory(TFileFactory Factory) { FFactory = std::move(Factory); }

private:
  struct TBlock
  {
    int32_t Rows = 0;
    size_t RowBytes = 0;
    int32_t RowsPerPiece = 1;
    std::vector<std::unique_ptr<uint8_t[]>> Pieces;  // empty once spilled
    std::vector<uint32_t> Sizes;                      // compressed size of every piece
    int64_t Bytes = 0;
    int64_t Offset = -1;                              // in the file once spilled
    int32_t Owners = 1;
  };

  // Every piece of the block through Use(Piece, Rows, Bytes); false when one could not be
  // read or Use said no.
  bool ForEachPiece(const TBlock& Block, const std::function<bool(int64_t Piece, int32_t Row0, int32_t Rows,
                                                                  const uint8_t* Bytes)>& Use) const;
  void Spill();
  bool SpillBlock(TBlock& Block);
  int64_t Allocate(int64_t Bytes);
  void Free(int64_t Offset, int64_t Bytes);

  int64_t FBudget;
  int64_t FResident = 0;
  int64_t FSpilled = 0;
  TId FNextId = 1;
  std::map<TId, TBlock> FBlocks;  // ids grow, so the oldest come first
  TFileFactory FFactory;
  std::unique_ptr<ILxSpillFile> FFile;
  bool FFileFailed = false;       // the file could not be made: no further attempt
  bool FWriteFailed = false;      // the last spill failed: the notice was given
  int64_t FFileEnd = 0;
  std::map<int64_t, int64_t> FHoles;  // free extents inside the file: offset -> size
};
