#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "export/record_writer.h"
#include "export/value_text.h"
#include "export/writer_options.h"
#include "platform/host/host_io.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace korvelin::exporter {

// What a spreadsheet cell and sheet hold at most.
constexpr std::uint32_t SheetRecords = 1'048'575;  // rows below the header row
constexpr std::size_t CellCharacters = 32'767;     // UTF-16 units of a text cell

// The name of part `part` (1, 2, ...) of a table's records, from the table's name `table`:
// characters a sheet name may not hold ([ ] : * ? / \, control characters, bytes that are not
// UTF-8, a leading or trailing ') become _, the name is cut so that it and " (2)" after it fit
// in 31 characters; an empty name is Sheet, the reserved History is History_.
std::string SheetName(std::string_view table, std::uint32_t part);

// The number format of a field's cells: numbers with the field's decimals ("0", "0.00"), Y
// with four, doubles without decimals General; dates yyyy-mm-dd, date-times yyyy-mm-dd
// hh:mm:ss; empty for the fields whose cells are text or booleans.
std::string NumberFormat(const dbf::FieldInfo& field);

// The width of a field's column, in characters: its display width or its name, whichever is
// wider, with room for the filter button, at most 60.
double ColumnWidth(const dbf::FieldInfo& field, std::size_t nameCharacters);

// Whether the decimal number `text` (as stored, without blanks: "-12.50", "1.2e+010") is a
// number cell: one of at most DoubleDigits (exact_numbers.h) significant digits within a
// double's range.
enum class NumberFit : std::uint8_t { Number, TooPrecise, NotNumber };
NumberFit FitNumber(std::string_view text, double& value);

// A workbook of one table through libxlsxwriter, in its constant-memory mode: one sheet named
// after the table (and more, NAME (2) ..., when the records do not fit in one), a bold, frozen
// header row of the field names with an autofilter over the data, then one row per record.
// Text is a text cell, numbers number cells in the field's number format, dates and date-times
// date cells, logicals booleans; what a cell cannot hold is written as the nearest it can, and
// Warnings says so once per field (see the manual). The workbook is built under a temporary
// name beside `path` and takes its name in Finish; a failure, or a writer never finished,
// removes it. The library writes the workbook's own files (and its temporary files, in $TMPDIR
// or /tmp) itself, not through the HostIo, which serves the checks and the renaming around them.
class XlsxWriter final : public RecordWriter {
 public:
  // Checks the output and creates its temporary file; throws OutputError. `sheetRecords`: the
  // records of one sheet (fewer only for tests).
  XlsxWriter(host::HostIo& io, std::string path, std::string sheetName,
             const WriterOptions& options, std::uint32_t sheetRecords = SheetRecords);
  ~XlsxWriter() override;
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  void Begin(std::span<const dbf::FieldInfo> fields) override;
  void Write(bool deleted, std::span<const dbf::FieldValue> values) override;
  void Finish() override;
  std::vector<Warning> Warnings() const override;

 private:
  // What one field's values needed that a cell does not give them, counted for the warnings.
  struct Notes {
    std::uint64_t count = 0;
    std::uint64_t first = 0;  // the record of the first
    std::size_t longest = 0;  // texts cut: the most characters one had
  };
  struct Column {
    const dbf::FieldInfo* field = nullptr;
    lxw_format* format = nullptr;
    Notes asText;     // numbers, dates beyond a cell's: text cells
    Notes notNumber;  // stored numbers that are no numbers ("*****"): text cells
    Notes cut;        // text cut at CellCharacters
    Notes binary;     // binary values: empty cells
  };

  lxw_format* Format(const std::string& numberFormat);
  void AddSheet();
  void EndSheet();
  void PutValue(Column& column, std::uint16_t at, const dbf::FieldValue& value);
  void PutText(Column& column, std::uint16_t at, std::string_view text);
  void PutNumber(Column& column, std::uint16_t at, std::string_view text);
  void PutDate(Column& column, std::uint16_t at, const dbf::FieldValue& value);
  void Note(Notes& notes, std::size_t longest = 0);
  // Fails for a library call's result that is not success.
  void Check(int error);
  // Check for the writing of a cell of the current row.
  void Cell(int error);
  [[noreturn]] void Fail(int error, const std::string& message);
  void Abandon() noexcept;

  host::HostIo& io_;
  std::string name_;
  std::string temporary_;
  std::string sheetName_;
  const WriterOptions& options_;
  std::uint32_t sheetRecords_;
  ValueRenderer renderer_;
  std::string tmpdir_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* bold_ = nullptr;
  std::map<std::string, lxw_format*> formats_;
  std::vector<Column> columns_;
  std::vector<std::string> header_;  // the names of the columns, decoded
  std::uint32_t sheets_ = 0;
  std::uint32_t row_ = 0;  // the last row written of the sheet
  std::uint64_t records_ = 0;
  std::vector<std::uint64_t> sheetRows_;  // the rows of each sheet that hold cells
  bool rowCells_ = false;
  std::uint64_t xmlBytes_ = 0;  // at most what the sheets' XML takes
  std::string text_;
};

}  // namespace korvelin::exporter
