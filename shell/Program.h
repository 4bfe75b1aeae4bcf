#pragma once

// Creates the program's objects once, in this order: the main menu (the
// main window, owner of the others), the login form, the data module, the
// articles, article packaging and report screens. The login form's registry
// query is bound to the data module's registry connection as soon as the
// data module exists.
void createProgramObjects();

// Names the application after its own executable file (wPelvaro.exe gives
// "wpelvaro"): the caption of message boxes and the name sign-in checks.
void nameApplicationAfterExecutable();

// Marks the program as running for as long as the process lives: on Windows
// two named mutexes, "wPelvaro.Running" in the user's session and
// "Global\wPelvaro.Running" seen from every session, which the installer
// and the uninstaller look for before touching the program's files. Nothing
// elsewhere.
void announceRunning();
