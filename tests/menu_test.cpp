// The text-menu framework every list screen is made of: its window over long
// lists, the cursor bar, wrap-around, its limits and the order in which a
// key reaches the screen's own handler.
#include "app/state.h"
#include "platform/host/display.h"
#include "platform/host/kernel.h"
#include "support/app_check.h"
#include "support/draw_lines.h"
#include "support/test_phone.h"
#include "ui/ui.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace lyrnix;
using host::DrawRecord;
using support::Describe;
using support::Fixture;
using support::Frame;
using support::MenuText;
using support::Phone;
using support::Picture;
using support::Redraw;
using support::Text;

namespace {

const char kButtons[] = "Back          Go";

std::string CursorFrame(int y) { return Frame(1, y + 7, 130, y + 20, 3, 9, 15); }

std::string CursorText(const std::string &text, int y) {
  return Text(text, 3, y + 9, 132, y + 19, 7, 1, 0, 32);
}

std::string PlainRow(const std::string &text, int y) {
  return Text(text, 3, y + 8, 130, y + 20, 7, 33, 0, 1);
}

std::string ItemName(int i) { return "Item " + std::to_string(i); }

// What a redraw draws for a window of `rows` items from `first`, the cursor
// bar on `selected` when it shows.
std::vector<std::string> MenuDrawing(int first, int rows, int selected, bool cursor) {
  std::vector<std::string> lines = {Picture("0:\\ZBin\\mp3\\menu.png", 0, 0)};
  for (int r = 0; r < rows; r++) {
    int item = first + r, y = 14 * r;
    if (cursor && item == selected) {
      lines.push_back(CursorFrame(y));
      lines.push_back(CursorText(ItemName(item), y));
    } else {
      lines.push_back(PlainRow(ItemName(item), y));
    }
  }
  lines.push_back(Text(kButtons, 4, 160, 132, 176, 3, 33, 0, 1));
  return lines;
}

// Every key the handler saw, with the cursor as it stood at the call.
std::vector<std::pair<s32, s8>> seen;

s32 Recorder(s32 key) {
  seen.push_back({key, Selected});
  return 0;
}

// A running app whose screen shows a menu the test builds.
class Menu : public ::testing::Test {
protected:
  void SetUp() override {
    phone_.Launch(phone_.Put(Fixture("m1-44k-stereo-cbr128.mp3"), "a.mp3"));
    ASSERT_NE(MenuItems, nullptr);
    seen.clear();
  }

  void TearDown() override {
    MenuActive = 0; // the red key then closes the app instead of reaching Recorder
    support::ExpectQuitClean(phone_);
  }

  // Builds a menu of `count` items named "Item i", as a screen builder does.
  static void Build(int count, int selected = 0) {
    ClearMenu();
    MenuOnKeySub = Recorder;
    for (int i = 0; i < count; i++)
      AddMenuItem(ItemName(i).c_str(), 1000 + i);
    ButtonsText = kButtons;
    MenuActive = 1;
    Selected = (s8)selected;
  }

  Phone phone_;
};

struct WindowCase {
  int count, selected, first, rows;
};

class MenuWindow : public Menu, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(MenuWindow, ShowsTheItemsAroundTheCursor) {
  const WindowCase &c = GetParam();
  Build(c.count, c.selected);
  EXPECT_EQ(Describe(Redraw()), MenuDrawing(c.first, c.rows, c.selected, true));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MenuWindow,
    ::testing::Values(WindowCase{1, 0, 0, 1},
                      // Eleven fit: the window never moves.
                      WindowCase{11, 0, 0, 11}, WindowCase{11, 6, 0, 11}, WindowCase{11, 10, 0, 11},
                      // Twelve: the window moves once the cursor passes the sixth row,
                      // and is not held back at the end of the list.
                      WindowCase{12, 0, 0, 11}, WindowCase{12, 5, 0, 11}, WindowCase{12, 6, 1, 11},
                      WindowCase{12, 11, 6, 6}, WindowCase{20, 3, 0, 11}, WindowCase{20, 10, 5, 11},
                      WindowCase{20, 19, 14, 6}, WindowCase{128, 127, 122, 6}),
    [](const auto &info) {
      return std::to_string(info.param.count) + "ItemsCursorOn" +
             std::to_string(info.param.selected);
    });

TEST_F(Menu, HiddenCursorDrawsTheSelectedRowPlainAndStillMoves) {
  Build(3, 1);
  ShowCursor = 0;
  std::vector<std::string> before = Describe(Redraw());
  EXPECT_EQ(before, MenuDrawing(0, 3, 1, false));
  phone_.Press(DOWN_BUTTON);
  EXPECT_EQ(Selected, 2);
  EXPECT_EQ(Describe(host::FrameLog()), before);
}

class WrapAround : public Menu, public ::testing::WithParamInterface<int> {};

TEST_P(WrapAround, UpFromTheFirstSelectsTheLastAndDownFromTheLastTheFirst) {
  int count = GetParam();
  Build(count);
  phone_.Press(UP_BUTTON);
  EXPECT_EQ((int)Selected, count - 1);
  phone_.Press(DOWN_BUTTON);
  EXPECT_EQ(Selected, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrapAround, ::testing::Values(1, 2, 7, 127, 128));

TEST_F(Menu, KeysMoveTheCursorBeforeTheHandlerSeesThemAndTheMenuIsRedrawn) {
  Build(3);
  for (int key : {DOWN_BUTTON, DOWN_BUTTON, UP_BUTTON, UP_BUTTON, UP_BUTTON, RIGHT_SOFT,
                  ENTER_BUTTON, RED_BUTTON})
    phone_.Press(key);
  std::vector<std::pair<s32, s8>> expected = {{60, 1}, {60, 2}, {59, 1}, {59, 0},
                                              {59, 2}, {4, 2},  {26, 2}, {12, 2}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Describe(host::FrameLog()), MenuDrawing(0, 3, 2, true));
}

TEST_F(Menu, KeyResultIsTheHandlersAndKeyReleasesAreIgnored) {
  Build(2);
  MenuOnKeySub = [](s32 key) { return key + 100; };
  EXPECT_EQ(MenuOnKey(7), 107);
  MenuOnKeySub = Recorder;
  host::SendKey(DOWN_BUTTON, KEY_UP);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(Selected, 0);
}

TEST_F(Menu, EmptyMenuDrawsNothingAtAll) {
  Build(0);
  std::vector<uint8_t> before = host::FramebufferCopy();
  EXPECT_TRUE(Redraw().empty());
  EXPECT_EQ(host::FramebufferCopy(), before);
}

TEST_F(Menu, ClearMenuEmptiesButKeepsTextModeButtonsAndHandler) {
  Build(4, 2);
  ShowCursor = 0;
  ena_utf = 1;
  ClearMenu();
  EXPECT_EQ(NumOfItems, 0);
  EXPECT_EQ(Selected, 0);
  EXPECT_EQ(MenuActive, 0);
  EXPECT_EQ(ShowCursor, 1);
  EXPECT_EQ(ena_utf, 1);
  EXPECT_EQ(ButtonsText, kButtons);
  EXPECT_EQ(MenuOnKeySub, &Recorder);
  ena_utf = 0;
}

TEST_F(Menu, AddMenuItemCopiesTextAndType) {
  ClearMenu();
  std::string text = "temporary";
  AddMenuItem(text.c_str(), -5);
  text[0] = 'X';
  EXPECT_EQ(NumOfItems, 1);
  EXPECT_EQ(MenuText(0), "temporary");
  EXPECT_EQ(ItemTypes[0], -5);
}

TEST_F(Menu, A129thItemIsNotAdded) {
  Build(128);
  ASSERT_EQ(NumOfItems, 128);
  AddMenuItem("one too many", 7);
  EXPECT_EQ(NumOfItems, 128);
  EXPECT_EQ(MenuText(127), ItemName(127));
  EXPECT_EQ(ItemTypes[127], 1127);
}

TEST_F(Menu, TextLongerThanASlotHoldsIsNotAdded) {
  ClearMenu();
  std::string longest(255, 'x');
  AddMenuItem(longest.c_str(), 1);
  ASSERT_EQ(NumOfItems, 1);
  EXPECT_EQ(MenuText(0), longest);
  AddMenuItem((longest + "y").c_str(), 2);
  EXPECT_EQ(NumOfItems, 1);
  EXPECT_EQ(ItemTypes[1], 0);
}

TEST_F(Menu, ItemsFollowTheTextModeButTheSoftKeysAreAlwaysEightBit) {
  ClearMenu();
  MenuOnKeySub = Recorder;
  AddMenuItem("Píseň.mp3", 0); // UTF-8, as file names are
  ButtonsText = "Zp\xEC"
                "t          Vybrat"; // Windows-1250
  ena_utf = 1;
  MenuActive = 1;
  std::vector<DrawRecord> log = Redraw();
  ena_utf = 0;
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].text, "Píseň.mp3");
  EXPECT_EQ(log[3].text, "Zpět          Vybrat");

  ClearMenu();
  AddMenuItem("P\xEDse\xF2", 0); // the same letters in Windows-1250
  MenuActive = 1;
  log = Redraw();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].text, "Píseň");
  EXPECT_EQ(log[3].text, "Zpět          Vybrat");
}

} // namespace
