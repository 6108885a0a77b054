#include "platform/MessageBox.h"

// The program's message box, offered by name to the libraries that have
// none of their own (see kProgramMessageBoxSymbol).
extern "C" __attribute__((visibility("default"))) void vantrel_show_message_box(const char* title, const char* text,
                                                                               int icon)
{
    plat::showMessageBox(title != nullptr ? title : "", text != nullptr ? text : "",
                         static_cast<plat::MessageIcon>(icon));
}
