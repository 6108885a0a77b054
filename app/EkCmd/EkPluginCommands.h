#pragma once
// Hands the command sender's functions to the plug-in host: the send and
// receive pair on each board's "plugin" link, which carries the panels'
// command frames, and the parameter read/write command.

// Registers all three; run once on the GUI thread at start-up, before any
// plug-in is loaded.
void RegisterPluginCommands();
