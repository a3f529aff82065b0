#pragma once

#include <memory>
#include <string>

#include "export/pgsql_connection.h"
#include "export/record_writer.h"
#include "export/writer_options.h"
#include "platform/host/host_io.h"

// The writers whose libraries are loaded only when their format is used (module_entries.h).
// A module that is not installed, or cannot be loaded, fails the table like an output that
// cannot be opened: OutputError, ENOENT when it is missing, ELIBBAD when it does not load,
// with what the dynamic loader said.
namespace korvelin::exporter {

// The workbook writer of -f xlsx (xlsx/xlsx_writer.h), from the xlsx module. Throws
// OutputError.
std::unique_ptr<RecordWriter> NewXlsxWriter(host::HostIo& io, const std::string& path,
                                            const std::string& sheetName,
                                            const WriterOptions& options);

// A connection to the server of `uri` (-o postgresql://...), from the pgsql module. Throws
// OutputError: EACCES when the server refuses the login, else 0.
std::unique_ptr<PgsqlConnection> ConnectPgsql(const std::string& uri);

}  // namespace korvelin::exporter
