// A box's standard buttons speak the language the process is given, as the system's own dialogs
// do, and stay English where Qt has no catalogue. The application object translates once, when it
// is made, so each language is a run of its own: CTest gives each run its LANG.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "qt/box_dialog.h"

namespace vk::qt {
namespace {

struct ButtonTexts {
    const char* lang;
    const char* yes;
    const char* no;
};

// Qt's texts carry their mnemonics.
constexpr ButtonTexts kButtonTexts[] = {
    {"pt_BR.UTF-8", "&Sim", "&Não"},
    {"C", "&Yes", "&No"},
};

const ButtonTexts* ExpectedFor(const std::string& lang) {
    for (const ButtonTexts& texts : kButtonTexts) {
        if (lang == texts.lang) return &texts;
    }
    return nullptr;
}

TEST(MessageBoxLanguage, YesNoButtonsFollowTheSystemLanguage) {
    const char* lang = std::getenv("LANG");
    ASSERT_NE(lang, nullptr) << "run through ctest, which sets LANG";
    const ButtonTexts* expected = ExpectedFor(lang);
    ASSERT_NE(expected, nullptr) << "no expected texts for LANG=" << lang;

    // The real box, read while its own event loop runs, then answered with its No button.
    QString yes, no;
    bool found = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            found = true;
            if (QAbstractButton* button = box->button(QMessageBox::Yes)) yes = button->text();
            if (QAbstractButton* button = box->button(QMessageBox::No)) {
                no = button->text();
                button->click();
                return;
            }
        }
        QApplication::exit();  // never leave a box nobody can answer
    });
    const MessageAnswer answer =
        ShowMessageBox({"Deseja atualizar o firmware?", "VK540", MessageButtons::YesNoDefaultYes,
                        MessageIcon::Question});

    ASSERT_TRUE(found) << "no message box was open";
    EXPECT_EQ(answer, MessageAnswer::No);
    EXPECT_EQ(yes.toStdString(), expected->yes);
    EXPECT_EQ(no.toStdString(), expected->no);
}

}  // namespace
}  // namespace vk::qt
