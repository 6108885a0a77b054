#pragma once
// The console's windows are dialogs, where a push button that had the focus
// takes Return and Enter and becomes the default button that a Return
// anywhere in the window presses: one Return after 打印喷嘴测试图案 printed
// the pattern again, one after 回仓 homed again, one after 保存 (of the
// print page, or of 参数配置 and its box) wrote again.
//
// The rule lives here, once, for every window of the program: no push button
// takes Return or keypad Enter for having the focus, for being the first of
// its window, or for coming later (the calibration page's pattern buttons
// come at every refresh, plug-in pages a second after the configuration
// dialog, and a plug-in's panel is a library of its own that knows nothing
// of this rule: it lives in the program's windows, so it is under it too).
// A Return then presses only a button that its window names as its default:
// the OK of a dialog that takes an answer and closes (a chooser of heads,
// the language, a new task), and only while no other push button has the
// focus: one that has it (clicked before, or reached with Tab, 取消 among
// them) lets a Return go nowhere. A window whose buttons act and stay open
// names none, so no Return or Enter presses anything there. Space on a
// focused button still presses it.
//
// Message boxes, file dialogs and input dialogs are Qt's own: they are left
// as Qt makes them, and their buttons keep Return as there.

// Puts every push button of the program, now and later, under the rule, for
// as long as the application lives. Calling it again changes nothing.
void KeepReturnOffButtons();
