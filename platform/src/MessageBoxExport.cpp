#include "platform/Language.h"
#include "platform/MessageBox.h"

// The program's message box, offered by name to the libraries that have
// none of their own (see kProgramMessageBoxSymbol).
extern "C" __attribute__((visibility("default"))) void vantrel_show_message_box(const char* title, const char* text,
                                                                               int icon)
{
    plat::showMessageBox(title != nullptr ? title : "", text != nullptr ? text : "",
                         static_cast<plat::MessageIcon>(icon));
}

// The language the console told its own copy of the platform layer, offered
// by name to the copies inside the libraries (see kProgramUiLanguageSymbol).
extern "C" __attribute__((visibility("default"))) int vantrel_ui_language_id()
{
    return plat::consoleUiLanguageId();
}
