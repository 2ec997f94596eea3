#pragma once
// The window described once, as data: each control's kind, name, caption, rectangle, font, colour
// and first state, the client size and the keyboard order. Each face builds its controls from this
// table in one loop, with one class of its toolkit per kind; the operator's runs find what they
// click and read by it (tests/app/print_layout.cpp). A control moved here moves everywhere.
//
// Positions and sizes are pixels of a 96-dpi screen, relative to the client area; a face scales
// them to the screen's.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "app/texts.h"
#include "base/clock.h"

namespace vk::app {

// What a control is. A face makes each kind with one class of its toolkit.
enum class ControlKind {
    Frame,         // a lowered rectangular frame around other controls
    Label,         // text that takes the size of its caption, a line per line break, no wrapping
    StaticText,    // text in a rectangle of its own, a line per line break, no wrapping
    Lamp,          // a lamp picture stretched to the control, its white background transparent
    ProgressBar,   // a smooth bar
    Button,        // a push button
    DropDownList,  // a list to pick an entry from; nothing can be typed into it
};

// The controls, in the order of the layout. The names are the window's own.
enum class ControlId {
    btEnviar,
    ProgressBar,
    Bevel3,
    Label1,
    cbPorta,
    cbSpeedPC,
    Label2,
    lbVersion,
    StaticText1,
    Led,
    LedAmarelo,
    LedVermelho,
    LedVerde,
    lbMain,
    lbAguarde,
    lbRelease,
};
inline constexpr int kControlCount = 16;

// The pictures a lamp control can hold: the grey one is an unlit lamp.
enum class LampColour { Grey, Yellow, Red, Green };

struct LayoutRect {
    int left, top, width, height;
};

struct LayoutFont {
    const char* family;  // null: the control shows no text and sets no font
    int weight;          // 400 normal, 700 bold: both toolkits count weights so
    int pixelHeight;     // the character height, without the internal leading
};
inline constexpr int kNormalWeight = 400;
inline constexpr int kBoldWeight = 700;
inline constexpr LayoutFont kNoFont{nullptr, 0, 0};

// The colour of a control's text: the system's, or the title's, which is red in the layout and
// the shown blue from the window's first show on.
enum class TextColour { System, Title };
inline constexpr uint32_t kTitleLayoutRed = 0xFF0000;  // 0xRRGGBB
inline constexpr uint32_t kShownBlue = 0x2070FF;       // red 32, green 112, blue 255

inline constexpr int kNoTab = -1;

struct ControlRow {
    ControlKind kind;
    ControlId id;
    const char* name;     // as the layout names it, for tools and tests
    const char* caption;  // UTF-8, what the control is made with; empty for none
    // A label's size is that of its caption in the layout; it takes the size of each new text.
    LayoutRect rect;
    LayoutFont font;
    TextColour colour;
    bool visible;
    bool enabled;
    // The control's place in the keyboard order, from 0; kNoTab when it has none. The progress
    // bar and the static text have places but take no focus.
    int tab;
    LampColour lamp;  // the picture a lamp holds from the start; Grey for every other kind
};

// The window itself: a fixed single border, its caption (texts.h), the system's button-face colour
// behind the controls, placed at the centre of the screen when first shown.
inline constexpr int kClientWidth = 343;
inline constexpr int kClientHeight = 371;
// The form's own font, for what sets none.
inline constexpr LayoutFont kFormFont{"MS Sans Serif", kNormalWeight, 11};
// The entries of the drop-down lists, and how many of them show when a list opens.
inline constexpr int kListItemHeight = 19;
inline constexpr int kListDropEntries = 9;
// ProgressBar's range and step in the layout.
inline constexpr int kProgressMinimum = 0;
inline constexpr int kProgressMaximum = 100;
inline constexpr int kProgressStep = 2;
// TimerNoImpr's interval: half the lamp's blink period. Disabled in the layout.
inline constexpr Millis kLampTimerInterval{500};

namespace layout {
using enum ControlKind;
using enum TextColour;
inline constexpr LayoutFont kArial12{"Arial", kBoldWeight, 12};
inline constexpr LayoutFont kArial15{"Arial", kBoldWeight, 15};
inline constexpr LayoutFont kArial16{"Arial", kBoldWeight, 16};
inline constexpr LayoutFont kArial19{"Arial", kBoldWeight, 19};
inline constexpr LampColour kUnlit = LampColour::Grey;  // also what every other kind holds
inline constexpr LampColour kYellow = LampColour::Yellow;
inline constexpr LampColour kRed = LampColour::Red;
inline constexpr LampColour kGreen = LampColour::Green;

// The controls, in the order of the layout: later ones lie over earlier ones where they meet
// (Bevel3 under the lists and Label1 it encloses). A row: kind, id, name, caption, {left, top,
// width, height}, font, text colour, visible, enabled, tab, lamp picture.
inline constexpr ControlRow kControls[] = {
    // clang-format off
    {Button,       ControlId::btEnviar,    "btEnviar",    kUpdateCaption,    {188, 320, 145, 43}, kArial19, System, true,  false, 2,      kUnlit},
    {ProgressBar,  ControlId::ProgressBar, "ProgressBar", "",                {32, 316, 145, 25},  kNoFont,  System, false, true,  3,      kUnlit},
    {Frame,        ControlId::Bevel3,      "Bevel3",      "",                {16, 64, 313, 78},   kNoFont,  System, true,  true,  kNoTab, kUnlit},
    {Label,        ControlId::Label1,      "Label1",      kPortFrameCaption, {90, 73, 182, 19},   kArial16, System, true,  true,  kNoTab, kUnlit},
    {DropDownList, ControlId::cbPorta,     "cbPorta",     "",                {35, 104, 121, 27},  kArial16, System, true,  true,  0,      kUnlit},
    {DropDownList, ControlId::cbSpeedPC,   "cbSpeedPC",   "",                {171, 104, 110, 27}, kArial16, System, true,  true,  1,      kUnlit},
    {Label,        ControlId::Label2,      "Label2",      kVersionCaption,   {42, 149, 141, 19},  kArial16, System, true,  true,  kNoTab, kUnlit},
    // Emptied by start-up.
    {Label,        ControlId::lbVersion,   "lbVersion",   "00.00.00",        {192, 149, 62, 19},  kArial16, System, true,  true,  kNoTab, kUnlit},
    // The warning text replaces the caption at start-up.
    {StaticText,   ControlId::StaticText1, "StaticText1", "StaticText1",     {16, 180, 313, 126}, kArial12, System, true,  true,  4,      kUnlit},
    {Lamp,         ControlId::Led,         "Led",         "",                {14, 148, 22, 20},   kNoFont,  System, true,  true,  kNoTab, kUnlit},
    // The coloured lamps only hold the pictures Led shows.
    {Lamp,         ControlId::LedAmarelo,  "LedAmarelo",  "",                {264, 149, 22, 20},  kNoFont,  System, false, true,  kNoTab, kYellow},
    {Lamp,         ControlId::LedVermelho, "LedVermelho", "",                {288, 149, 22, 20},  kNoFont,  System, false, true,  kNoTab, kRed},
    {Lamp,         ControlId::LedVerde,    "LedVerde",    "",                {312, 149, 22, 20},  kNoFont,  System, false, true,  kNoTab, kGreen},
    // The title replaces the caption at start-up.
    {Label,        ControlId::lbMain,      "lbMain",      "lbMain",          {16, 4, 47, 18},     kArial15, Title,  true,  true,  kNoTab, kUnlit},
    {Label,        ControlId::lbAguarde,   "lbAguarde",   kWaitCaption,      {17, 318, 77, 19},   kArial16, System, false, true,  kNoTab, kUnlit},
    {Label,        ControlId::lbRelease,   "lbRelease",   kReleaseCaption,   {6, 349, 107, 18},   kArial15, Title,  true,  true,  kNoTab, kUnlit},
    // clang-format on
};
}  // namespace layout
using layout::kControls;

constexpr bool RowsInIdOrder() {
    if (std::size(kControls) != static_cast<std::size_t>(kControlCount)) return false;
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        if (static_cast<std::size_t>(kControls[i].id) != i) return false;
    }
    return true;
}
static_assert(RowsInIdOrder(), "one row for every control, in the order of ControlId");

// The row of `id`.
constexpr const ControlRow& Control(ControlId id) {
    return kControls[static_cast<std::size_t>(id)];
}

// The controls that have a place in the keyboard order, in that order.
std::vector<ControlId> TabOrder();

}  // namespace vk::app
