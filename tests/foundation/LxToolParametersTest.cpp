// The helpers that drive settings and halvora-cli options from a tool's parameter table.

#include <QBuffer>
#include <QString>
#include <QUuid>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "foundation/LxSDF.h"
#include "foundation/LxToolParameters.h"
#include "tools/geometry/LxResizeParameters.h"
#include "tools/tone/LxB3Parameters.h"

#include <gtest/gtest.h>

// gtest prints a TLxParameterValue in failure messages through this overload, found by argument
// lookup in the type's own namespace.
void PrintTo(const TLxParameterValue& Value, std::ostream* Os)
{
  *Os << "{" << Value.Value << ", " << Value.Value2 << "}";
}

namespace {

const QUuid NodeGuid(QStringLiteral("{A8E5ACD7-36AB-4243-936A-200C1C986897}"));

// The writer lives in an inner scope, so it is destroyed before Bytes is returned and everything
// it wrote is in the array.
QByteArray Written(const std::function<void(TLxSDFWriter&)>& Write)
{
  QByteArray Bytes;
  auto* Buffer = new QBuffer(&Bytes);
  Buffer->open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(Buffer, true);
    Write(Writer);
  }
  return Bytes;
}

// Values held by index; every set is recorded.
class TValues : public ILxParameterValues
{
public:
  // One default value for each of the B3ParameterCount parameters, read by index.
  std::vector<TLxParameterValue> Held = std::vector<TLxParameterValue>(B3ParameterCount);
  // The index and value of each set, in call order, so that loading can be checked both for what
  // it set and for the order it set them in.
  std::vector<std::pair<int, TLxParameterValue>> Sets;

  TLxParameterValue ParameterValue(int Index) const override { return Held[static_cast<size_t>(Index)]; }
  void SetParameterValue(int Index, const TLxParameterValue& Value) override
  {
    Held[static_cast<size_t>(Index)] = Value;
    Sets.emplace_back(Index, Value);
  }
};

}  // namespace

TEST(LxToolParameters, SavedNodeHasTheItemsTheToolAlwaysWrote)
{
  TValues Values;
  // Four parameters in table order; the second is a pair.
  Values.Held = {{140}, {3, 7}, {0}, {5}};
  const QByteArray FromTable = Written(
      [&](TLxSDFWriter& W) { LxSaveParameters(W, 1, NodeGuid, LxLightingParameters, Values); });
  // The pair takes two items, 2 and 3, so four parameters become items 1 to 5: item numbers are
  // not table indices.
  const QByteArray ByHand = Written([](TLxSDFWriter& W) {
    W.BeginNode(1, NodeGuid);
    W.WriteInteger(1, 140);
    W.WriteInteger(2, 3);
    W.WriteInteger(3, 7);
    W.WriteInteger(4, 0);
    W.WriteInteger(5, 5);
    W.EndNode();
  });
  EXPECT_EQ(FromTable.toHex(), ByHand.toHex());
}

TEST(LxToolParameters, LoadingSetsWhatTheNodeHoldsInTableOrder)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TLxSDFWriter&)> Items;
    std::vector<std::pair<int, TLxParameterValue>> Expected;
  };
  // Items are written out of order, yet the sets follow table order. Item 4's value 9 is loaded as
  // {1}.
  const std::vector<TCase> Cases = {
      {"Every item; a Boolean other than 0 is on",
       [](TLxSDFWriter& W) {
         W.WriteInteger(5, 6);
         W.WriteInteger(1, 140);
         W.WriteInteger(3, 7);
         W.WriteInteger(2, 3);
         W.WriteInteger(4, 9);
       },
       {{B3LightenTo, {140}}, {B3Diapason, {3, 7}}, {B3Explanation, {1}}, {B3Volume, {6}}}},
      {"A pair without its maximum is left alone",
       [](TLxSDFWriter& W) {
         W.WriteInteger(1, 90);
         W.WriteInteger(2, 3);
       },
       {{B3LightenTo, {90}}}},
      {"A wrongly typed item is found and keeps the value read before it",
       [](TLxSDFWriter& W) {
         W.WriteInteger(1, 90);
         W.WriteWideString(5, QStringLiteral("6"));
       },
       {{B3LightenTo, {90}}, {B3Volume, {90}}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QByteArray Bytes = Written([&](TLxSDFWriter& W) {
      W.BeginNode(1, NodeGuid);
      Case.Items(W);
      W.EndNode();
    });
    TLxSDFReader Reader(Bytes);
    TValues Values;
    // True because the node's number and identifier are the ones asked for.
    EXPECT_TRUE(LxLoadParameters(Reader, 1, NodeGuid, LxLightingParameters, Values));
    EXPECT_EQ(Values.Sets, Case.Expected);
    // The whole node has been consumed, even in the case that holds a wrongly typed item.
    EXPECT_EQ(Reader.Current(), nullptr);
  }
}

TEST(LxToolParameters, LoadingAnotherToolsNodeSetsNothing)
{
  const QByteArray Bytes = Written([](TLxSDFWriter& W) {
    W.BeginNode(1, QUuid(QStringLiteral("{17F3BB52-6EFC-4101-A25B-FD5D7B4EEA75}")));
    W.WriteInteger(1, 20);
    W.EndNode();
  });
  TLxSDFReader Reader(Bytes);
  TValues Values;
  // A node with another identifier yields false, and not one value is set.
  EXPECT_FALSE(LxLoadParameters(Reader, 1, NodeGuid, LxLightingParameters, Values));
  EXPECT_TRUE(Values.Sets.empty());
}

TEST(LxToolParameters, OptionValuesWithinTheRange)
{
  struct TCase
  {
    const TLxToolParameter& Parameter;
    const char* Text;
    bool Ok;
    TLxParameterValue Value;
  };
  const TLxToolParameter& Target = LxLightingParameters[B3LightenTo];
  const TLxToolParameter& Levels = LxLightingParameters[B3Diapason];
  const TLxToolParameter& Amount = LxLocalContrastParameters[B3LightenTo];
  // Surrounding spaces are trimmed, trailing characters and empty text fail, and the bounds are
  // inclusive. A pair needs exactly two numbers within 1..7 with MIN ≤ MAX, so 4,4 passes and 5,3
  // fails. ResizeProportions takes no value text, so "1" is refused.
  const TCase Cases[] = {
      {Target, "0", true, {0}},          {Target, " 255 ", true, {255}}, {Target, "256", false, {}},
      {Target, "-1", false, {}},         {Target, "12a", false, {}},     {Target, "", false, {}},
      {Amount, "-50", true, {-50}},      {Amount, "-51", false, {}},     {Levels, "3,7", true, {3, 7}},
      {Levels, "4,4", true, {4, 4}},     {Levels, "5,3", false, {}},     {Levels, "0,3", false, {}},
      {Levels, "3,8", false, {}},        {Levels, "3", false, {}},       {Levels, "1,2,3", false, {}},
      {LxResizeParameters[ResizeProportions], "1", false, {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Parameter.Name) + " '" + Case.Text + "'");
    // Pre-filled with −99, so that the check below shows that a failed parse leaves Value
    // untouched.
    TLxParameterValue Value{-99, -99};
    EXPECT_EQ(LxParseParameterOption(Case.Parameter, QString::fromLatin1(Case.Text), Value), Case.Ok);
    EXPECT_EQ(Value, (Case.Ok ? Case.Value : TLxParameterValue{-99, -99}));
  }
}

TEST(LxToolParameters, HelpLinesShowRangeAndDefaultInTheColumn)
{
  const TLxToolParameter* Lighten[] = {&LxLightingParameters[B3LightenTo], &LxLightingParameters[B3Diapason]};
  // The longest entry, "--levels MIN,MAX", has 16 characters. Two spaces of indent before it and
  // two after give column 20.
  const int Column = LxParameterOptionColumn(Lighten);
  EXPECT_EQ(Column, 20);
  EXPECT_EQ(LxParameterOptionHelp(*Lighten[0], Column).toStdString(),
            "  --target N        target brightness 0..255 (default 127)\n");
  // The text is wrapped, and the continuation line is indented to the column.
  EXPECT_EQ(LxParameterOptionHelp(*Lighten[1], Column).toStdString(),
            "  --levels MIN,MAX  scale levels 1..7, MIN not above MAX (default 2,6); level 7\n"
            "                    averages over half the image's size, level 1 over a 128th\n");
  EXPECT_EQ(LxParameterOptionExpected(*Lighten[1]).toStdString(),
            "two levels MIN,MAX within 1..7 with MIN not above MAX");

  const TLxToolParameter* Resize[] = {&LxResizeParameters[ResizeWidth], &LxResizeParameters[ResizeProportions]};
  EXPECT_EQ(LxParameterOptionColumn(Resize), 22);
  // An option without a value has only its name as its synopsis.
  EXPECT_EQ(LxParameterOptionSynopsis(*Resize[1]).toStdString(), "--keep-proportions");
}
