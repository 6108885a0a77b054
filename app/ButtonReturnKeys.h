#pragma once
// The console's windows are dialogs, where a push button that had the focus
// takes Return and Enter and becomes the default button that a Return
// anywhere in the window presses: one Return after 打印喷嘴测试图案 printed
// the pattern again, one after 回仓 homed again, one after 保存 wrote again.
// The rule lives here, once: no push button of a window given to
// KeepReturnOffButtons is a default or auto-default button, whatever page,
// panel or plug-in holds it and whenever it is made (the calibration
// page's pattern buttons come at every refresh, plug-in pages a second
// after the window). Space on a focused button still presses it. A Return
// that no widget takes reaches the window, which drops it.
//
// Message boxes, file dialogs, input dialogs and the choosers the window
// opens are windows of their own: their OK keeps Return.
class QWidget;

// Puts `window`'s push buttons, now and later, under the rule, for as long
// as the window lives. `window` is a top-level window.
void KeepReturnOffButtons(QWidget* window);
