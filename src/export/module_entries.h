#pragma once

#include <memory>
#include <string>

#include "export/pgsql_connection.h"
#include "export/record_writer.h"
#include "export/writer_options.h"
#include "platform/host/host_io.h"

// What each loadable module gives the program: one object under a fixed name, the entry, that
// names the version it was built with and makes the module's objects. A module is built with
// the program and is only ever loaded by the program of the same version.
namespace korvelin::exporter {

// "xlsx" (xlsx.so): the workbook writer and libxlsxwriter.
struct XlsxEntry {
  const char* version;
  // As XlsxWriter's constructor; throws OutputError.
  std::unique_ptr<RecordWriter> (*newWriter)(host::HostIo& io, const std::string& path,
                                             const std::string& sheetName,
                                             const WriterOptions& options);
};
inline constexpr char XlsxModule[] = "xlsx";
inline constexpr char XlsxEntryName[] = "korvelin_xlsx_entry";

// "pgsql" (pgsql.so): the connection to a server, through libpq.
struct PgsqlEntry {
  const char* version;
  // Throws OutputError: EACCES when the server refuses the login, else 0.
  std::unique_ptr<PgsqlConnection> (*connect)(const std::string& uri);
};
inline constexpr char PgsqlModule[] = "pgsql";
inline constexpr char PgsqlEntryName[] = "korvelin_pgsql_entry";

}  // namespace korvelin::exporter
