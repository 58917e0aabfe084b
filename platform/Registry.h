#pragma once

// The machine's registry of key paths and named string values, kept as an INI file: a section
// per key path ("[SOFTWARE\Morvane\Photo Plugins\Halvora]"), "name=value" lines, "@" for a key's
// default value. The file is Halvora/Registry.ini in the first XDG configuration folder that
// has one: $XDG_CONFIG_HOME (else ~/.config), then each folder of $XDG_CONFIG_DIRS (else
// /etc/xdg). No Qt: the plug-in reads it inside a host that has its own libraries.

#include <string>

// Key of the program's path, read by the plug-in and written on installation.
constexpr char LxPluginRegistryKey[] = "SOFTWARE\\Morvane\\Photo Plugins\\Halvora";
constexpr char LxRegistryFileName[] = "Halvora/Registry.ini";
// Longest value data a reader takes, terminating null included; a longer value counts as missing.
constexpr size_t LxRegistryValueBuffer = 1024;

// The registry files in lookup order.
std::string LxUserRegistryFile();
// Value Name ("" or "@": the key's default value) of Key; Default when no file has the key or
// the value, or when the value does not fit the reader's buffer.
std::string ReadRegistryString(const std::string& Name, const std::string& Default, const std::string& Key);
// Sets Name of Key in the INI file File, keeping its other sections and values.
bool LxWriteRegistryString(const std::string& File, const std::string& Key, const std::string& Name,
                           const std::string& Value);
