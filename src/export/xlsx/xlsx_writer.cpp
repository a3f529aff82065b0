#include "export/xlsx/xlsx_writer.h"

#include <fcntl.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dbf/field_types.h"
#include "export/exact_numbers.h"
#include "export/output_file.h"
#include "export/temporary_files.h"
#include "export/xlsx/workbook_check.h"

namespace korvelin::exporter {

namespace {

// A workbook whose XML may reach this needs the zip's 64-bit sizes and offsets, which are
// kept for those alone: some readers take them amiss in a small file.
constexpr std::uint64_t Zip32Bytes = 0xF000'0000;
// At most what a row and a cell take in a sheet's XML besides the text, and what a byte of
// text may grow to there ("&amp;", "_x0001_").
constexpr std::uint64_t RowXmlBytes = 40;
constexpr std::uint64_t CellXmlBytes = 80;
constexpr std::uint64_t TextXmlGrowth = 7;
constexpr double MaxColumnWidth = 60;
constexpr int MaxDecimals = 30;  // of a number format

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Decimals(int count) {
  count = std::min(count, MaxDecimals);
  return count == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(count), '0');
}

dbf::FieldType TypeOf(const dbf::FieldInfo& field) {
  return dbf::TypeOf(field.type, field.width, dbf::Layout::Unknown);
}

// The characters a field's values take as the other formats write them: its fixed-width
// text's, five for TRUE and FALSE, and some for memo text.
std::size_t DisplayWidth(const dbf::FieldInfo& field) {
  const dbf::FieldType type = TypeOf(field);
  if (type.kind == dbf::ValueKind::Logical) return 5;
  if (type.textWidth == dbf::StoredWidth) return field.width;
  if (type.textWidth == 0) return type.text ? 40 : 10;  // a memo
  return type.textWidth;
}

// The length of the UTF-8 sequence at the start of `text` (0 when it is none) and the UTF-16
// units of its character.
std::size_t SequenceLength(std::string_view text, std::size_t& units) {
  const auto c = static_cast<unsigned char>(text[0]);
  const std::size_t length = c < 0x80 ? 1 : Utf8Length(text);
  units = length == 4 ? 2 : 1;
  return length;
}

std::size_t Units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t width = 0;
    at += std::max<std::size_t>(SequenceLength(text.substr(at), width), 1);
    units += width;
  }
  return units;
}

// The escape of a character XML may not hold and the library leaves as it is: NUL, which
// would end the library's C string, and U+FFFE and U+FFFF; else empty. (The library escapes
// the other control characters but tab and LF.)
std::string_view OwnEscape(std::string_view character) {
  if (character == std::string_view("\0", 1)) return "_x0000_";
  if (character == "\xEF\xBF\xBE") return "_xFFFE_";
  if (character == "\xEF\xBF\xBF") return "_xFFFF_";
  return {};
}

// `text` as a cell holds it, in `out`: escaped as OwnEscape says; a byte that is not UTF-8
// (under --encoding raw) as the character of its value, U+0080 to U+00FF; cut once it has
// CellCharacters units, an escape counting as its characters. True when cut.
bool CellText(std::string_view text, std::string& out) {
  out.clear();
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    std::size_t width = 0;
    const std::size_t length = SequenceLength(text.substr(at), width);
    const std::string_view escape = OwnEscape(text.substr(at, std::max<std::size_t>(length, 1)));
    if (!escape.empty()) width = escape.size();
    if (units + width > CellCharacters) return true;
    units += width;
    if (!escape.empty()) {
      out += escape;
    } else if (length == 0) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out.append(text.substr(at, length));
    }
    at += std::max<std::size_t>(length, 1);
  }
  return false;
}

// The workbook's creation time: SOURCE_DATE_EPOCH when it is set, so that a workbook made
// again of the same table is the same bytes; else now.
std::time_t CreatedTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  std::int64_t seconds = 0;
  if (epoch != nullptr) {
    const char* end = epoch + std::strlen(epoch);
    const auto read = std::from_chars(epoch, end, seconds);
    if (read.ptr == end && read.ec == std::errc{} && seconds > 0) return seconds;
  }
  return std::time(nullptr);
}

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string SheetName(std::string_view table, std::uint32_t part) {
  const std::string suffix = part > 1 ? " (" + std::to_string(part) + ")" : "";
  const std::size_t room = LXW_SHEETNAME_MAX - suffix.size();
  static constexpr std::string_view forbidden = "[]:*?/\\";
  std::string name;
  std::size_t units = 0;
  for (std::size_t at = 0; at < table.size();) {
    const auto c = static_cast<unsigned char>(table[at]);
    std::size_t width = 0;
    const std::size_t length = SequenceLength(table.substr(at), width);
    if (units + width > room) break;
    units += width;
    if (length == 0 || c < 0x20 || c == 0x7F || forbidden.find(table[at]) != forbidden.npos) {
      name += '_';
    } else {
      name.append(table.substr(at, length));
    }
    at += std::max<std::size_t>(length, 1);
  }
  if (name.empty()) name = "Sheet";
  if (name.front() == '\'') name.front() = '_';
  if (name.back() == '\'') name.back() = '_';
  std::string lower = name;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "history") name += '_';
  return name + suffix;
}

std::string NumberFormat(const dbf::FieldInfo& field) {
  switch (TypeOf(field).kind) {
    case dbf::ValueKind::Number:
      return Decimals(field.decimals);
    case dbf::ValueKind::Integer:
      return "0";
    case dbf::ValueKind::Currency:
      return Decimals(4);
    case dbf::ValueKind::Double:
      return field.decimals == 0 ? std::string() : Decimals(field.decimals);
    case dbf::ValueKind::Date:
      return "yyyy-mm-dd";
    case dbf::ValueKind::DateTime:
      return "yyyy-mm-dd hh:mm:ss";
    case dbf::ValueKind::Null:
    case dbf::ValueKind::Empty:
    case dbf::ValueKind::Text:
    case dbf::ValueKind::Logical:
    case dbf::ValueKind::Memo:
      break;  // text cells and booleans
  }
  return {};
}

double ColumnWidth(const dbf::FieldInfo& field, std::size_t nameCharacters) {
  const std::size_t widest = std::max(DisplayWidth(field), nameCharacters);
  return std::min(static_cast<double>(widest) + 2, MaxColumnWidth);
}

NumberFit FitNumber(std::string_view text, double& value) {
  const bool plus = text.starts_with('+');  // which from_chars does not take
  if (plus) text.remove_prefix(1);
  const std::size_t sign = !plus && text.starts_with('-') ? 1 : 0;
  // A digit or a point next: no second sign, nor inf and nan, which from_chars takes.
  if (text.size() <= sign || (!IsDigit(text[sign]) && text[sign] != '.')) {
    return NumberFit::NotNumber;
  }
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  if (read.ptr != end) return NumberFit::NotNumber;
  if (read.ec == std::errc::result_out_of_range) return NumberFit::TooPrecise;
  if (read.ec != std::errc{} || !std::isfinite(value)) return NumberFit::NotNumber;
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  return SignificantDigits(mantissa) > DoubleDigits ? NumberFit::TooPrecise : NumberFit::Number;
}

XlsxWriter::XlsxWriter(host::HostIo& io, std::string path, std::string sheetName,
                       const WriterOptions& options, std::uint32_t sheetRecords)
    : io_(io),
      name_(std::move(path)),
      sheetName_(std::move(sheetName)),
      options_(options),
      sheetRecords_(std::clamp<std::uint32_t>(sheetRecords, 1, SheetRecords)),
      renderer_(options) {
  const ExistingOutput existing = CheckExistingOutput(io_, name_);
  if (existing.fd >= 0) {
    // A workbook is built whole, under a name of its own, before it takes the output's.
    host::CloseOnce(io_, existing.fd);
    throw OutputError(EINVAL, "cannot write " + name_ + ": not a regular file");
  }
  host::CloseOnce(io_, CreateTemporaryBeside(io_, name_, temporary_));
}

XlsxWriter::~XlsxWriter() { Abandon(); }

void XlsxWriter::Begin(std::span<const dbf::FieldInfo> fields) {
  if (fields.size() + options_.deletedColumn > LXW_COL_MAX) {
    Fail(EINVAL, "cannot write " + name_ + ": a sheet holds at most " +
                     std::to_string(LXW_COL_MAX) + " columns");
  }
  if (const char* dir = std::getenv("TMPDIR"); dir != nullptr && *dir != '\0') tmpdir_ = dir;
  lxw_workbook_options workbookOptions{};
  workbookOptions.constant_memory = LXW_TRUE;
  workbookOptions.tmpdir = tmpdir_.empty() ? nullptr : tmpdir_.data();
  workbook_ = workbook_new_opt(temporary_.c_str(), &workbookOptions);
  if (workbook_ == nullptr) Fail(ENOMEM, "cannot make the workbook " + name_);
  lxw_doc_properties properties{};
  properties.created = CreatedTime();
  Check(workbook_set_properties(workbook_, &properties));
  bold_ = workbook_add_format(workbook_);
  if (bold_ == nullptr) Fail(ENOMEM, "cannot make the workbook " + name_);
  format_set_bold(bold_);
  columns_.clear();
  header_.clear();
  if (options_.deletedColumn) header_.push_back(options_.deletedName);
  for (const dbf::FieldInfo& field : fields) {
    Column& column = columns_.emplace_back();
    column.field = &field;
    column.format = Format(NumberFormat(field));
    header_.emplace_back(renderer_.Decode(field.name));
  }
  AddSheet();
}

lxw_format* XlsxWriter::Format(const std::string& numberFormat) {
  if (numberFormat.empty()) return nullptr;
  lxw_format*& format = formats_[numberFormat];
  if (format == nullptr) {
    format = workbook_add_format(workbook_);
    if (format == nullptr) Fail(ENOMEM, "cannot make the workbook " + name_);
    format_set_num_format(format, numberFormat.c_str());
  }
  return format;
}

void XlsxWriter::AddSheet() {
  const std::string name = SheetName(sheetName_, ++sheets_);
  errno = 0;
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  if (sheet_ == nullptr) {
    // The library's temporary file for the sheet, or its memory.
    const int error = errno != 0 ? errno : ENOMEM;
    Fail(error, "cannot add the sheet " + name + " to " + name_ + ": " + std::strerror(error));
  }
  row_ = 0;
  sheetRows_.push_back(header_.empty() ? 0 : 1);
  xmlBytes_ += RowXmlBytes;
  for (std::size_t k = 0; k < header_.size(); ++k) {
    const auto at = static_cast<lxw_col_t>(k);
    const std::size_t deleted = options_.deletedColumn ? 1 : 0;
    const std::size_t characters = Units(header_[k]);
    dbf::FieldInfo logical;
    logical.type = 'L';
    const double width =
        ColumnWidth(k < deleted ? logical : *columns_[k - deleted].field, characters);
    Check(worksheet_set_column(sheet_, at, at, width, nullptr));
    CellText(header_[k], text_);
    Check(worksheet_write_string(sheet_, 0, at, text_.c_str(), bold_));
    xmlBytes_ += CellXmlBytes + text_.size() * TextXmlGrowth;
  }
  worksheet_freeze_panes(sheet_, 1, 0);
}

void XlsxWriter::EndSheet() {
  if (!header_.empty()) {
    Check(worksheet_autofilter(sheet_, 0, 0, row_, static_cast<lxw_col_t>(header_.size() - 1)));
  }
}

void XlsxWriter::Write(bool deleted, std::span<const dbf::FieldValue> values) {
  if (row_ == sheetRecords_) {
    EndSheet();
    AddSheet();
  }
  ++row_;
  ++records_;
  xmlBytes_ += RowXmlBytes;
  rowCells_ = false;
  lxw_col_t at = 0;
  if (options_.deletedColumn) {
    Cell(worksheet_write_boolean(sheet_, row_, at++, deleted ? 1 : 0, nullptr));
    xmlBytes_ += CellXmlBytes;
  }
  for (std::size_t k = 0; k < values.size(); ++k) PutValue(columns_[k], at++, values[k]);
  // A row without cells is not written.
  if (rowCells_) ++sheetRows_.back();
}

void XlsxWriter::PutValue(Column& column, std::uint16_t at, const dbf::FieldValue& value) {
  using dbf::ValueKind;
  xmlBytes_ += CellXmlBytes;
  switch (value.kind) {
    case ValueKind::Text:
      if (value.binary) {
        if (!value.bytes.empty()) Note(column.binary);
        return;
      }
      return PutText(column, at, renderer_.Decode(Trimmed(value.bytes, options_.trim)));
    case ValueKind::Memo:
      if (value.binary) {
        if (!value.bytes.empty()) Note(column.binary);
        return;
      }
      if (options_.memoText) PutText(column, at, renderer_.Decode(value.bytes));
      return;
    case ValueKind::Number:
      if (const std::string_view number = TrimmedNumber(value.bytes); !number.empty()) {
        PutNumber(column, at, number);
      }
      return;
    case ValueKind::Currency:
      // Its exact decimal, which the digits rule then reads.
      return PutNumber(column, at, renderer_.Render(*column.field, value).text);
    case ValueKind::Integer:
      Cell(worksheet_write_number(sheet_, row_, at, static_cast<double>(value.integer),
                                  column.format));
      return;
    case ValueKind::Double:
      // Not finite: empty, as the other formats' null.
      if (std::isfinite(value.real)) {
        Cell(worksheet_write_number(sheet_, row_, at, value.real, column.format));
      }
      return;
    case ValueKind::Date:
    case ValueKind::DateTime:
      return PutDate(column, at, value);
    case ValueKind::Logical:
      if (value.logical != dbf::Logical::Unknown) {
        Cell(worksheet_write_boolean(sheet_, row_, at, value.logical == dbf::Logical::True,
                                     nullptr));
      }
      return;
    case ValueKind::Null:
    case ValueKind::Empty:
      return;
  }
}

void XlsxWriter::PutText(Column& column, std::uint16_t at, std::string_view text) {
  // An empty text is an empty cell: the library writes no cell for it.
  if (text.empty()) return;
  if (CellText(text, text_)) Note(column.cut, Units(text));
  Cell(worksheet_write_string(sheet_, row_, at, text_.c_str(), nullptr));
  xmlBytes_ += text_.size() * TextXmlGrowth;
}

void XlsxWriter::PutNumber(Column& column, std::uint16_t at, std::string_view text) {
  double number = 0;
  switch (FitNumber(text, number)) {
    case NumberFit::Number:
      Cell(worksheet_write_number(sheet_, row_, at, number, column.format));
      return;
    case NumberFit::TooPrecise:
      Note(column.asText);
      break;
    case NumberFit::NotNumber:
      Note(column.notNumber);
      break;
  }
  PutText(column, at, renderer_.Decode(text));
}

void XlsxWriter::PutDate(Column& column, std::uint16_t at, const dbf::FieldValue& value) {
  // An impossible date is empty; the caller warns of it, as in the other formats.
  if (value.invalid) return;
  const dbf::CivilDate& date = value.date;
  // A spreadsheet's dates begin on 1 January 1900 (and the reader makes those after 9999
  // null).
  if (date.year < 1900 || date.year > 9999) {
    Note(column.asText);
    return PutText(column, at, renderer_.Render(*column.field, value).text);
  }
  const std::uint32_t seconds = value.millisecond / 1000;
  lxw_datetime cell{date.year,
                    date.month,
                    date.day,
                    static_cast<int>(seconds / 3600),
                    static_cast<int>(seconds / 60 % 60),
                    seconds % 60 + value.millisecond % 1000 / 1000.0};
  Cell(worksheet_write_datetime(sheet_, row_, at, &cell, column.format));
}

void XlsxWriter::Note(Notes& notes, std::size_t longest) {
  if (notes.count++ == 0) notes.first = recordNumber_ != 0 ? recordNumber_ : records_;
  notes.longest = std::max(notes.longest, longest);
}

std::vector<Warning> XlsxWriter::Warnings() const {
  std::vector<Warning> warnings;
  const std::size_t deleted = options_.deletedColumn ? 1 : 0;
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    const Column& column = columns_[k];
    // "field AMOUNT: 2 numbers ..., written as text (first: record 7)"
    const auto warn = [&](std::string kind, const Notes& notes, std::string_view one,
                          std::string_view many, std::string_view what,
                          std::string_view after = {}) {
      if (notes.count == 0) return;
      Warning& w = warnings.emplace_back(
          Warning{std::move(kind), header_[k + deleted], notes.first, notes.count, {}});
      w.text = "field " + w.field + ": " + Plural(w.count, one, many) + std::string(what) +
               " (first: record " + std::to_string(w.record) + std::string(after) + ")";
    };
    const dbf::ValueKind kind = TypeOf(*column.field).kind;
    if (kind == dbf::ValueKind::Date || kind == dbf::ValueKind::DateTime) {
      warn("dates_as_text", column.asText, "date", "dates",
           " before 1900, which a date cell cannot hold, written as text");
    } else {
      warn("numbers_as_text", column.asText, "number", "numbers",
           " of more than " + std::to_string(DoubleDigits) +
               " significant digits or beyond a number cell's range, written as text with "
               "every digit");
    }
    warn("not_numbers", column.notNumber, "value", "values",
         " that " + std::string(column.notNumber.count == 1 ? "is" : "are") +
             " not a number, written as text as stored");
    warn("texts_cut", column.cut, "text", "texts",
         " longer than a cell holds, cut at " + std::to_string(CellCharacters) + " characters",
         "; the longest has " + std::to_string(column.cut.longest) + " characters");
    warn("binary_left_empty", column.binary, "binary value", "binary values",
         " left empty, as a workbook holds no bytes; -f jsonl or -f sqlite writes them");
  }
  if (sheets_ > 1) {
    Warning& w = warnings.emplace_back(Warning{"sheets", {}, 0, records_, {}});
    w.text = "the " + std::to_string(w.count) + " records fill " + std::to_string(sheets_) +
             " sheets, " + SheetName(sheetName_, 1) + " to " + SheetName(sheetName_, sheets_) +
             ": a sheet holds " + std::to_string(SheetRecords) + " records below its header row";
  }
  return warnings;
}

void XlsxWriter::Finish() {
  if (workbook_ == nullptr) Fail(EBADF, "writing " + name_);
  EndSheet();
  // Read by the library as it closes the workbook.
  workbook_->options.use_zip64 = xmlBytes_ >= Zip32Bytes ? LXW_TRUE : LXW_FALSE;
  errno = 0;
  const lxw_error closed = workbook_close(workbook_);
  workbook_ = nullptr;
  if (closed != LXW_NO_ERROR) {
    // The library's file call that failed, where one did.
    const int error = errno;
    Fail(error, "writing " + name_ + ": " + lxw_strerror(closed) +
                    (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  std::string fault;
  try {
    fault = CheckSheets(io_, temporary_, sheetRows_);
  } catch (const OutputError& failure) {
    Fail(failure.error, failure.what());
  }
  if (!fault.empty()) {
    Fail(0, "writing " + name_ + ": the workbook came out incomplete (" + fault +
                "); is the disk full, or that of the temporary files ($TMPDIR or /tmp)?");
  }
  int renamed = 0;
  do renamed = io_.RenameAt(AT_FDCWD, temporary_.c_str(), AT_FDCWD, name_.c_str());
  while (renamed != 0 && errno == EINTR);
  if (renamed != 0) {
    const int error = errno;
    Fail(error, "cannot rename the finished output to " + name_ + ": " + std::strerror(error));
  }
  ForgetTemporary(temporary_);
  temporary_.clear();
}

void XlsxWriter::Check(int error) {
  if (error != LXW_NO_ERROR) {
    Fail(0, "writing " + name_ + ": " + lxw_strerror(static_cast<lxw_error>(error)));
  }
}

void XlsxWriter::Cell(int error) {
  Check(error);
  rowCells_ = true;
}

void XlsxWriter::Fail(int error, const std::string& message) {
  Abandon();
  throw OutputError(error, message);
}

void XlsxWriter::Abandon() noexcept {
  // Frees the workbook and closes its sheets' temporary files, writing nothing.
  if (workbook_ != nullptr) lxw_workbook_free(workbook_);
  workbook_ = nullptr;
  sheet_ = nullptr;
  RemoveTemporary(io_, temporary_);
}

}  // namespace korvelin::exporter
