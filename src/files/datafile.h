// Small files of the user's data folder kept as lines of fields separated
// by tabs (the volume register): fields escaped so that a line holds any
// bytes, the file read whole and replaced safely under its lock, so that
// runs in parallel each keep what the other wrote.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A field with backslash, tab, CR and LF written as escapes; and back.
std::string EscapedField(std::string_view v);
std::string UnescapedField(std::string_view v);
// The fields of a line, unescaped.
std::vector<std::string> SplitFields(std::string_view line);
std::string JoinFields(const std::vector<std::string>& fields);

// The lines of the file that are not remarks ("#"); none when it cannot be read.
std::vector<std::string> ReadDataLines(const std::string& file);
// Under the file's lock (its folder made when missing): its lines, changed
// by edit, written in place of it with header as its first line. edit
// returning false leaves the file as it is. false when it cannot be written.
bool RewriteDataFile(const std::string& file, std::string_view header,
                     const std::function<bool(std::vector<std::string>&)>& edit);
