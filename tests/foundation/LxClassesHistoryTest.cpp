/*
 * Exercises two foundation containers. TLxMethod is a bound reference to a member function on one
 * object, and TLxMethodList keeps such references in an indexed list. TLxCommandHistoryList is an
 * undo/redo list of heap-allocated TLxCommandState objects with a position cursor, and it owns the
 * states it holds. The method-list tests check when two references are equal, calling through the
 * list, and lookups and removals by value and by index. The history tests record each Undo, Redo
 * and destructor call of LoggedState in a shared vector, so the log shows which states the history
 * touched and in what order.
 */
#include "foundation/LxCommandHistory.h"
#include "foundation/LxMethodList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Method lists
// ---------------------------------------------------------------------------------------------

namespace
{

// Two separate counters, so a test can tell which bound member function ran and on which object.
struct Counter
{
  int idle = 0;
  int other = 0;
  void Idle() { ++idle; }
  void Other() { ++other; }
};

// The handler's class is the second base, so its address differs from the object's.
struct Padding
{
  virtual ~Padding() = default;
  int pad = 0;
};
struct Handler
{
  virtual ~Handler() = default;
  virtual void Handle() { ++handled; }
  int handled = 0;
};
// The override adds 10 instead of 1, so the counter shows whether a call through the reference
// reached the override.
struct Derived : Padding, Handler
{
  void Handle() override { handled += 10; }
};

} // namespace

TEST(MethodList, EqualityComparesCodeAndTarget)
{
  Counter a, b;
  // Each Of call builds a new value, yet two references to the same member on the same object
  // compare equal.
  EXPECT_EQ(TLxMethod::Of<&Counter::Idle>(&a), TLxMethod::Of<&Counter::Idle>(&a));
  EXPECT_FALSE(TLxMethod::Of<&Counter::Idle>(&a) == TLxMethod::Of<&Counter::Idle>(&b));
  EXPECT_FALSE(TLxMethod::Of<&Counter::Idle>(&a) == TLxMethod::Of<&Counter::Other>(&a));
  EXPECT_FALSE(TLxMethod().Assigned());
  TLxMethod().operator()(); // an empty reference calls nothing
}

TEST(MethodList, ReferencesThroughBaseAndDerivedPointersAreEqual)
{
  Derived d;
  Handler *base = &d;
  // Built from a Derived pointer and then compared with one built from the Handler pointer to the
  // same object; the test expects them equal despite the base's address offset.
  const TLxMethod viaDerived = TLxMethod::Of<&Handler::Handle>(&d);
  EXPECT_EQ(viaDerived, TLxMethod::Of<&Handler::Handle>(base));
  TLxMethodList list;
  list.Add(viaDerived);
  list.Get(0)(); // virtual: the override runs
  EXPECT_EQ(d.handled, 10);
  // Removing by the base-pointer reference finds the entry that was added through the derived
  // pointer, at index 0.
  EXPECT_EQ(list.Remove(TLxMethod::Of<&Handler::Handle>(base)), 0);
}

TEST(MethodList, AddGetAndCall)
{
  Counter a, b;
  TLxMethodList list;
  // Add returns the index of the new entry: 0 for the first, then 1.
  EXPECT_EQ(list.Add(TLxMethod::Of<&Counter::Idle>(&a)), 0);
  EXPECT_EQ(list.Add(TLxMethod::Of<&Counter::Other>(&b)), 1);
  for (int i = 0; i < list.Count(); ++i)
    list.Get(i)();
  EXPECT_EQ(a.idle, 1);
  EXPECT_EQ(b.other, 1);
  EXPECT_EQ(a.other + b.idle, 0);
  // An index past the end, or a negative one, yields an empty reference rather than failing.
  EXPECT_FALSE(list.Get(2).Assigned());
  EXPECT_FALSE(list.Get(-1).Assigned());
}

TEST(MethodList, RemoveWalksFromTheEnd)
{
  Counter a, b;
  const TLxMethod ma = TLxMethod::Of<&Counter::Idle>(&a);
  const TLxMethod mb = TLxMethod::Of<&Counter::Idle>(&b);
  TLxMethodList list;
  list.Add(ma);
  list.Add(mb);
  list.Add(ma);

  // A reference that was never added is not found, so Remove returns -1 and Count stays at 3.
  EXPECT_EQ(list.Remove(TLxMethod::Of<&Counter::Other>(&a)), -1); // never added
  EXPECT_EQ(list.Count(), 3);
  // The list is ma, mb, ma. Remove searches from the end, so the first call removes index 2, the
  // second removes index 0, and the third finds nothing.
  EXPECT_EQ(list.Remove(ma), 2); // the later addition goes first
  EXPECT_EQ(list.Remove(ma), 0);
  EXPECT_EQ(list.Remove(ma), -1);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0), mb);
}

TEST(MethodList, DeleteByIndexAndClear)
{
  Counter a;
  TLxMethodList list;
  list.Add(TLxMethod::Of<&Counter::Idle>(&a));
  list.Add(TLxMethod::Of<&Counter::Other>(&a));
  // Delete takes an index; one past the end returns false and changes nothing.
  EXPECT_FALSE(list.Delete(2));
  EXPECT_TRUE(list.Delete(0));
  // After index 0 is deleted, the later entry shifts down to index 0.
  EXPECT_EQ(list.Get(0), TLxMethod::Of<&Counter::Other>(&a));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Command history
// ---------------------------------------------------------------------------------------------

namespace
{

// Writes every call and its own destruction into a shared log.
class LoggedState : public TLxCommandState
{
public:
  // The log is held by reference, so it has to outlive the state. With failing set, Undo and Redo
  // throw after logging.
  LoggedState(std::string name, std::vector<std::string> &log, bool failing = false)
    : FName(std::move(name)), FLog(log), FFailing(failing)
  {
  }
  // The "~" entry is how tests see that the history deleted a state, and in which order.
  ~LoggedState() override { FLog.push_back("~" + FName); }
  void Undo() override
  {
    // The call is logged before the throw, so a failed call still appears in the log.
    FLog.push_back("U" + FName);
    if (FFailing)
      throw std::runtime_error("undo failed");
  }
  void Redo() override
  {
    FLog.push_back("R" + FName);
    if (FFailing)
      throw std::runtime_error("redo failed");
  }

private:
  std::string FName;
  std::vector<std::string> &FLog;
  bool FFailing;
};

using Log = std::vector<std::string>;

// Members are destroyed in reverse order: history goes first, so the states' destructors still
// write into a live log.
class History : public ::testing::Test
{
protected:
  // The state is created on the heap and handed to the history, which owns it from then on; the
  // returned pointer is used only for identity checks.
  TLxCommandState *Add(const char *name, bool failing = false)
  {
    auto *s = new LoggedState(name, log, failing);
    history.Add(s);
    return s;
  }
  Log log;
  TLxCommandHistoryList history;
};

} // namespace

TEST_F(History, EmptyHistoryDoesNothing)
{
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
  history.Undo();
  history.Redo();
  // With nothing to undo or redo, NextUndo and NextRedo return nullptr and Position stays at 0.
  EXPECT_EQ(history.NextUndo(), nullptr);
  EXPECT_EQ(history.NextRedo(), nullptr);
  EXPECT_EQ(history.Position(), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(History, AddDoesNotApplyTheState)
{
  TLxCommandState *a = Add("A");
  EXPECT_TRUE(log.empty());
  // Add moves the position past the new state, so that state becomes the next to undo.
  EXPECT_EQ(history.Position(), 1);
  EXPECT_EQ(history.NextUndo(), a);
  history.Redo(); // at the end: nothing to redo
  EXPECT_TRUE(log.empty());
}

TEST_F(History, UndoingEverythingLeavesTheFirstStateToRedo)
{
  TLxCommandState *a = Add("A");
  Add("B");
  Add("C");
  history.Undo();
  history.Undo();
  history.Undo();
  history.Undo(); // nothing left: calls nobody
  // Undo walks backwards from the newest state. The fourth call finds the position at 0 and logs
  // nothing.
  EXPECT_EQ(log, (Log{"UC", "UB", "UA"}));
  EXPECT_FALSE(history.CanUndo());
  EXPECT_TRUE(history.CanRedo());
  EXPECT_EQ(history.NextRedo(), a);
  EXPECT_EQ(history.NextUndo(), nullptr);
}

TEST_F(History, AddAfterUndoDiscardsTheRedoTailNewestFirst)
{
  TLxCommandState *a = Add("A");
  Add("B");
  Add("C");
  history.Undo();
  history.Undo();
  log.clear();
  // The history holds A, B, C with the position at 1. Adding D first deletes the redo tail, C then
  // B, newest first, and then appends D after A.
  TLxCommandState *d = Add("D");
  EXPECT_EQ(log, (Log{"~C", "~B"}));
  ASSERT_EQ(history.Count(), 2);
  EXPECT_EQ(history.States(0), a);
  EXPECT_EQ(history.States(1), d);
  EXPECT_EQ(history.Position(), 2);
  EXPECT_FALSE(history.CanRedo());
}

TEST_F(History, AddAtPositionZeroDiscardsEveryState)
{
  Add("A");
  Add("B");
  history.Undo();
  history.Undo();
  log.clear();
  Add("C");
  // At position 0 every state is in the redo tail, so all of them are deleted before C is stored.
  EXPECT_EQ(log, (Log{"~B", "~A"}));
  EXPECT_EQ(history.Count(), 1);
  EXPECT_EQ(history.Position(), 1);
}

TEST_F(History, ClearRedo)
{
  Add("A");
  Add("B");
  // The position equals Count, so there is no redo tail and nothing is deleted.
  history.ClearRedo(); // nothing redoable
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(history.Count(), 2);

  history.Undo();
  log.clear();
  history.ClearRedo(); // a tool withdrawing its own step
  EXPECT_EQ(log, (Log{"~B"}));
  EXPECT_EQ(history.Count(), 1);
  EXPECT_EQ(history.Position(), 1);
  EXPECT_FALSE(history.CanRedo());
}

TEST_F(History, UndoThenRedoRestoresThePosition)
{
  Add("A");
  TLxCommandState *b = Add("B");
  history.Undo();
  EXPECT_EQ(history.NextRedo(), b);
  history.Redo();
  EXPECT_EQ(log, (Log{"UB", "RB"}));
  EXPECT_EQ(history.Position(), 2);
  EXPECT_EQ(history.NextUndo(), b);
}

TEST_F(History, FailedUndoCountsAsUndoneFailedRedoStaysRedoable)
{
  Add("A");
  TLxCommandState *f = Add("F", true);
  // The position moves back even though Undo threw, so a failed undo counts as done.
  EXPECT_THROW(history.Undo(), std::runtime_error);
  EXPECT_EQ(history.Position(), 1);
  EXPECT_EQ(history.NextRedo(), f);
  // A failed Redo leaves the position at 1, so F is still the next state to redo.
  EXPECT_THROW(history.Redo(), std::runtime_error);
  EXPECT_EQ(history.Position(), 1);
  EXPECT_EQ(history.NextRedo(), f);
}

TEST(HistoryLifetime, DestroyingTheHistoryDestroysItsStates)
{
  Log log;
  {
    TLxCommandHistoryList history;
    // Add accepts both a raw pointer and a unique_ptr and takes ownership in either case.
    history.Add(new LoggedState("A", log));
    history.Add(std::make_unique<LoggedState>("B", log));
    history.Undo();
    history.Add(nullptr); // ignored: neither a state nor a discarded tail
    EXPECT_EQ(history.Count(), 2);
    log.clear();
  }
  // The log was cleared just before the scope ended, so it holds only the two destructor entries
  // written when the history went away.
  EXPECT_EQ(log.size(), 2u);
}
