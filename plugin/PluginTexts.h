#pragma once

// The plug-in's messages by number from the program's language files (Languages/ beside the
// program), in the language of the user's locale; the English text when no file has it. The
// plug-in has no localizer of its own: it reads the one file it needs when it shows a message.

#include <string>

// ApplicationDir: the program's folder. Number: a text number (foundation/LxTextIds.h).
std::string LxPluginText(const std::string& ApplicationDir, int Number, const char* English);
