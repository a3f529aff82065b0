#pragma once

#include <optional>
#include <string>

#include "codepage/code_page.h"
#include "dbf/table_reader.h"
#include "platform/host/host_io.h"

namespace korvelin::dbf {

// The code page chosen for a table, or why none could be: `error` is the errno of a failed
// host call while looking (for the .cpg file, or at the text for the guess), `failed` says what
// it was doing. A failed look is never taken for "nothing there", which could pick another page.
struct TableEncoding {
  codepage::CodePageChoice choice{codepage::CodePage::Raw(), codepage::ChoiceSource::Option, {}};
  int error = 0;
  std::string failed;
  std::string cpgPath;  // the .cpg file read, if one was
};

// The code page of an open table's text and why: `--encoding` (given as `option`), else a
// .cpg file beside the table, else the language driver byte, else dBASE 7's driver name,
// else a guess from the bytes of its character fields. An empty `tablePath`: a table read from
// a stream, which has no .cpg file. `listings`: the run's, to find the .cpg file in.
TableEncoding ChooseTableEncoding(host::HostIo& io, const std::string& tablePath,
                                  TableReader& reader, std::optional<codepage::CodePage> option,
                                  DirectoryListings* listings = nullptr);

}  // namespace korvelin::dbf
