#pragma once

// Shell completions and the manual's option sections of halvora-cli, made from its option
// table so that they name exactly the commands, options and values it takes.

#include <QString>

// "bash", "zsh", "fish" or "man" (roff for the manual page); empty for anything else.
QString LxCompletionScript(const QString& Shell);
