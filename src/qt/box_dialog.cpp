/*
 * Shows the program's message boxes and prepares the text they display and copy. ShowMessageBox
 * hands a request to the installed handler if there is one, otherwise to ShowQtBox, which blocks
 * until the box is closed. On the way in, DisplayText folds the line ends; on Ctrl+C the box
 * gathers its own caption, text and button labels, and BoxCopyText lays them out.
 */
#include "qt/box_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace vk::qt {
namespace {

// One slot shared by ShowMessageBox and SetMessageBoxForTesting, built on first use. An empty
// function tests false, which selects the real box.
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

// Ctrl+C copies the whole box as plain text, as Windows' own message boxes do: a technician can
// paste an error into a report without retyping it.
class CopyableBox final : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Copy)) {
            QMessageBox::keyPressEvent(event);
            return;
        }
        std::vector<std::string> buttonTexts;
        for (const QAbstractButton* button : buttons()) {
            buttonTexts.push_back(button->text().toStdString());
        }
        QGuiApplication::clipboard()->setText(QString::fromStdString(
            BoxCopyText(windowTitle().toStdString(), text().toStdString(), buttonTexts)));
        event->accept();
    }
};

MessageAnswer ShowQtBox(const MessageBoxRequest& request) {
    CopyableBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(DisplayText(request.text)), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Left to itself Qt guesses the format, and a message that looks like HTML would be rendered
    // as markup.
    box.setTextFormat(Qt::PlainText);
    if (request.buttons == MessageButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return MessageAnswer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(request.buttons == MessageButtons::YesNoDefaultYes ? QMessageBox::Yes
                                                                            : QMessageBox::No);
    // Escape and the window's close button count as No, and the comparison below turns any result
    // but Yes into No.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

}  // namespace

MessageAnswer ShowMessageBox(const MessageBoxRequest& request) {
    if (Handler()) return Handler()(request);
    return ShowQtBox(request);
}

void SetMessageBoxForTesting(MessageBoxHandler operatorSide) {
    Handler() = std::move(operatorSide);
}

std::string BoxCopyText(const std::string& caption, const std::string& text,
                        const std::vector<std::string>& buttonTexts) {
    static const std::string kRule = "---------------------------\n";
    std::string buttons;
    for (const std::string& label : buttonTexts) {
        // A mnemonic mark is not part of the label; "&&" stands for one '&'.
        for (std::size_t i = 0; i < label.size(); ++i) {
            // "&Yes" gives "Yes"; in "A&&B" the index steps onto the second '&' and keeps it,
            // giving "A&B". A lone '&' at the end is dropped, and the break keeps the index inside
            // the label.
            if (label[i] == '&' && ++i == label.size()) break;
            buttons += label[i];
        }
        buttons += "   ";
    }
    return kRule + caption + "\n" + kRule + text + "\n" + kRule + buttons + "\n" + kRule;
}

// Drops a CR only when an LF follows directly; a lone CR stays. Going byte by byte is sound in
// UTF-8, where neither value occurs inside a longer character.
std::string DisplayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace vk::qt
