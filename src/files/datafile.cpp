/*
 * Turns records into single text lines and back, and rewrites a whole file of such lines in one
 * step. Escaping leaves no raw tab or line end inside a field, so a line can be cut at its tabs
 * first and each piece unescaped afterwards. A rewrite reads the lines after the lock step, hands
 * them to the caller's edit and commits the result through the text writer.
 */
#include "files/datafile.h"

#include <chrono>
#include <filesystem>

#include "files/filelock.h"
#include "files/textfile.h"

std::string EscapedField(std::string_view v) {
  std::string r;
  for (char c : v) {
    if (c == '\\') r += "\\\\";
    else if (c == '\t') r += "\\t";
    else if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else r += c;
  }
  return r;
}

std::string UnescapedField(std::string_view v) {
  std::string r;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash that ends the text stays as it is; before an unknown letter it is dropped, so \x
    // gives x.
    if (v[i] != '\\' || i + 1 == v.size()) {
      r += v[i];
      continue;
    }
    const char c = v[++i];
    r += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return r;
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> f;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    f.push_back(UnescapedField(line.substr(from, tab == std::string_view::npos ? line.npos : tab - from)));
    // The last piece is stored even when empty: an empty line gives one empty field, and "a" plus
    // a tab gives "a" and "".
    if (tab == std::string_view::npos) return f;
    from = tab + 1;
  }
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string r;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) r += '\t';
    r += EscapedField(fields[i]);
  }
  return r;
}

std::vector<std::string> ReadDataLines(const std::string& file) {
  std::vector<std::string> lines;
  TextReader f;
  if (!OpenTextRead(f, file)) return lines;
  while (!TextEof(f)) {
    const char* p;
    size_t n;
    std::string line;
    if (PeekLine(f, p, n)) {
      line.assign(p, n);
      SkipLine(f, n);
    } else {
      ReadChars(f, 1 << 16, line);
      ReadLn(f);
    }
    if (!line.empty() && line[0] != '#') lines.push_back(std::move(line));
  }
  CloseText(f);
  return lines;
}

bool RewriteDataFile(const std::string& file, std::string_view header,
                     const std::function<bool(std::vector<std::string>&)>& edit) {
  if (file.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  FileLock lock;  // another run changing the file waits, and its lines are kept
  LockFile(lock, file, std::chrono::seconds(10));
  std::vector<std::string> lines = ReadDataLines(file);
  if (!edit(lines)) return true;
  TextWriter w;
  if (!CreateText(w, file)) return false;
  // Reading dropped the old remarks, so the header is written anew; it must begin with # or the
  // next read takes it for data.
  WriteText(w, header);
  WriteChar(w, '\n');
  for (const std::string& l : lines) {
    WriteText(w, l);
    WriteChar(w, '\n');
  }
  return CommitText(w);
}
