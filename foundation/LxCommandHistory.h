// LxCommandHistory: the undo history of a document, a list of completed edits with a cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/LxHistoryStore.h"

// One completed edit, already applied when it is added to a history.
class TLxCommandState
{
public:
  virtual ~TLxCommandState() = default;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
};

// Undo list with a cursor: states below Position() can be undone, the rest redone.
class TLxCommandHistoryList
{
public:
  TLxCommandHistoryList() = default;
  ~TLxCommandHistoryList();
  TLxCommandHistoryList(const TLxCommandHistoryList &) = delete;
  TLxCommandHistoryList &operator=(const TLxCommandHistoryList &) = delete;

  int Count() const { return static_cast<int>(FStates.size()); }
  int Position() const { return FPosition; }
  TLxCommandState *States(int index) const;

  bool CanUndo() const { return FPosition > 0; }
  bool CanRedo() const { return FPosition < Count(); }
  // Discards the redo tail, then appends the state (taking ownership). None is ignored.
  void Add(TLxCommandState *state);
  void Add(std::unique_ptr<TLxCommandState> state) { Add(state.release()); }
  // The cursor moves before the state's Undo runs and after its Redo returns, so a failing
  // (throwing) Undo counts as done and a failing Redo stays redoable.
  void Undo();
  void Redo();
  void ClearRedo();
  TLxCommandState *NextUndo() const;
  TLxCommandState *NextRedo() const;
  // Where the states keep their pixels (compressed, the oldest in a temporary file beyond the
  // budget); made on first use, it lives as long as the history.
  TLxHistoryStore &Store();

private:
  std::unique_ptr<TLxHistoryStore> FStore;
  std::vector<TLxCommandState *> FStates;
  int32_t FPosition = 0;
};
