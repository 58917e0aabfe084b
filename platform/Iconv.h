// Windows code pages, converted through the C library's iconv.
//
// Decoding never fails on bad bytes: each undecodable byte becomes U+FFFD, as the platform's own
// conversion does. Encoding replaces characters the code page lacks by '?'. The operations fail
// (return false, output untouched) only when the code page is not known here.
#pragma once

#include <QByteArray>
#include <QString>

// The iconv name of a Windows code page number, or nullptr when there is none.
const char* LxCodePageIconvName(unsigned CodePage);

// True when the code page can be converted in both directions on this system.
bool LxIsCodePageSupported(unsigned CodePage);

// Bytes in the code page -> text.
bool LxCodePageToUnicode(unsigned CodePage, const QByteArray& Bytes, QString& Text);

// Text -> bytes in the code page. UsedDefaultChar, when given, tells whether a character had to
// be replaced.
bool LxUnicodeToCodePage(unsigned CodePage, const QString& Text, QByteArray& Bytes,
                         bool* UsedDefaultChar = nullptr);
