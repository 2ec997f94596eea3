#pragma once
// The application object: Qt's, plus the program's rule for exceptions. An exception that escapes
// a handler while the event loop runs is shown in a box and the loop goes on.

#include <QApplication>
#include <exception>

namespace vk::qt {

class UpdaterApplication final : public QApplication {
  public:
    UpdaterApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The standard display of an exception: an error box with the program's name as caption and the
// exception's message; an exception of no known type shows an empty message. Null: unknown type.
void ShowException(const std::exception* exception);

}  // namespace vk::qt
