#pragma once
// The program's own error: a text for the user. Raising it ends the handler that
// raised it; the general error report (Application::HandleException) shows it.

#include <exception>
#include <string>

namespace gui {

class Exception : public std::exception {
public:
    explicit Exception(std::wstring message) : message_(std::move(message)) {}
    const std::wstring& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return "gui::Exception"; }

private:
    std::wstring message_;
};

}  // namespace gui
