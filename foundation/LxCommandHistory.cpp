/*
 * Keeps owned edit states in a vector with a cursor, FPosition. Add deletes everything at and
 * after the cursor, then appends. Undo moves the cursor back before reverting, and Redo reapplies
 * before moving it forward. The pixel store is built on first use.
 */
#include "foundation/LxCommandHistory.h"

TLxCommandHistoryList::~TLxCommandHistoryList()
{
  // The destructor body runs before the members are destroyed, so every state is deleted while
  // FStore still exists.
  for (auto it = FStates.rbegin(); it != FStates.rend(); ++it)
    delete *it;
}

TLxCommandState *TLxCommandHistoryList::States(int index) const
{
  if (index < 0 || index >= Count())
    return nullptr;
  return FStates[static_cast<size_t>(index)];
}

void TLxCommandHistoryList::Add(TLxCommandState *state)
{
  if (!state)
    return;
  // With five states and the cursor at 3, states 4 and 3 are deleted, the new state lands at index
  // 3 and the cursor becomes 4.
  ClearRedo();
  FStates.push_back(state);
  ++FPosition;
}

void TLxCommandHistoryList::Undo()
{
  if (!CanUndo())
    return;
  --FPosition;
  FStates[static_cast<size_t>(FPosition)]->Undo();
}

void TLxCommandHistoryList::Redo()
{
  if (!CanRedo())
    return;
  FStates[static_cast<size_t>(FPosition)]->Redo();
  ++FPosition;
}

void TLxCommandHistoryList::ClearRedo()
{
  // Newest first, down to the state at the cursor.
  while (Count() > FPosition)
  {
    TLxCommandState *state = FStates.back();
    FStates.pop_back();
    delete state;
  }
}

TLxCommandState *TLxCommandHistoryList::NextUndo() const
{
  // The state just below the cursor is the one Undo would revert next.
  return CanUndo() ? FStates[static_cast<size_t>(FPosition - 1)] : nullptr;
}

TLxCommandState *TLxCommandHistoryList::NextRedo() const
{
  return CanRedo() ? FStates[static_cast<size_t>(FPosition)] : nullptr;
}

TLxHistoryStore &TLxCommandHistoryList::Store()
{
  if (!FStore)
    FStore = std::make_unique<TLxHistoryStore>();
  return *FStore;
}
