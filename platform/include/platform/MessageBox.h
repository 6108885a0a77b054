#pragma once

#include <functional>
#include <string>

namespace plat {

enum class MessageIcon { Information, Warning, Critical };

// Tells the user something and returns when the user has seen it. In a Qt
// GUI application this is a modal box on the GUI thread; a caller on another
// thread waits until the box is closed, as a Windows message box blocks its
// caller. Without a GUI application the message is one line on stderr.
void showMessageBox(const std::string& title, const std::string& text, MessageIcon icon);

// While a sink is installed every message goes to it instead; an empty
// function removes it.
using MessageBoxSink = std::function<void(const std::string& title, const std::string& text, MessageIcon icon)>;
void setMessageBoxSink(MessageBoxSink sink);

} // namespace plat
