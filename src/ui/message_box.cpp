/*
 * Puts a message box before the user and returns the answer. Every call ends in the overload that
 * takes a request, which goes to an installed handler if there is one and otherwise builds a modal
 * Qt box. The handler gets the text as the caller wrote it; DisplayText is applied only on the Qt
 * path.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vk::ui {
namespace {

// A function-local static is built on first use, so other files' static initialisation may call in
// at any time. It starts empty, which tests as false.
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

QMessageBox::Icon ToQtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

BoxAnswer ShowQtBox(const MessageBoxRequest& request) {
    QMessageBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(DisplayText(request.text)), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Without this Qt guesses the format, and text that resembles HTML would be rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);
    if (request.buttons == BoxButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return BoxAnswer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(request.defaultButton == BoxAnswer::Yes ? QMessageBox::Yes
                                                                 : QMessageBox::No);
    // Escape and closing the box count as No, even when Yes is the default button.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace

BoxAnswer ShowMessageBox(const MessageBoxRequest& request) {
    if (Handler()) return Handler()(request);
    return ShowQtBox(request);
}

BoxAnswer ShowMessageBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                         BoxIcon icon, BoxAnswer defaultButton) {
    return ShowMessageBox(MessageBoxRequest{text, caption, buttons, icon, defaultButton});
}

void SetMessageBoxForTesting(MessageBoxHandler operatorSide) {
    Handler() = std::move(operatorSide);
}

std::string DisplayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a \r directly before \n is dropped: "a\r\nb" becomes "a\nb", while a lone or final
        // \r stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace vk::ui
