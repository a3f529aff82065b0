/*
 * Finds the long field names of a table through the container its backlink names.
 * ReadLongFieldNames reduces the stored path to a file name, looks for it beside the table, and
 * reads the container with an ordinary TableReader. ReadObjects turns its live rows into
 * ContainerObject values, and NamesOf goes by parent ids from the table's row to its field rows
 * and pairs them by position with the header's fields. The first failure fills `problem` and stops
 * the later steps, so names come back whole or not at all.
 */
#include "dbf/database_container.h"

#include <cstring>
#include <optional>

#include "dbf/field_decode.h"
#include "dbf/memo_file.h"
#include "dbf/table_reader.h"

namespace korvelin::dbf {

namespace {

// Changes ASCII letters only; other bytes pass through, whatever the locale.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::string Trimmed(std::string_view text) {
  // The length 2 is spelled out because a view made from the literal alone would end at the NUL.
  // Text that is all padding gives an empty string.
  const std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// The file name at the end of a path the table's writer stored, in its own form (..\data\x.dbc).
std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Keeps the final slash, so a file name can be appended directly, and is empty for a bare name.
// The view points into `path` and must not outlive it.
std::string_view Directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view()
                                    : std::string_view(path).substr(0, slash + 1);
}

// The rows of a container this reads: objects of a type, their parent and their name.
struct ContainerColumns {
  std::optional<std::size_t> id, parent, type, name;
  bool Complete() const { return id && parent && type && name; }
};

ContainerColumns ColumnsOf(const TableHeader& h) {
  ContainerColumns c;
  for (std::size_t i = 0; i < h.fields.size(); ++i) {
    const std::string name = Lower(h.fields[i].name);
    if (name == "objectid") c.id = i;
    if (name == "parentid") c.parent = i;
    if (name == "objecttype") c.type = i;
    if (name == "objectname") c.name = i;
  }
  return c;
}

struct ContainerObject {
  std::int64_t id = 0;
  std::int64_t parent = 0;
  std::string type;  // lower case: "table", "field", ...
  std::string name;  // as stored, trimmed
};

// Ids may be binary integers or digits. strtoll skips leading blanks, so a right-aligned "  12"
// gives 12. Other kinds, a blank number among them, give nullopt.
std::optional<std::int64_t> IntegerOf(const FieldValue& v) {
  if (v.kind == ValueKind::Integer) return v.integer;
  if (v.kind != ValueKind::Number) return std::nullopt;
  return std::strtoll(std::string(v.bytes).c_str(), nullptr, 10);
}

// Every object of the container's live records; false (with `problem`) when it cannot be read.
bool ReadObjects(TableReader& reader, std::vector<ContainerObject>& objects, std::string& problem) {
  const TableHeader& h = reader.Header();
  const ContainerColumns c = ColumnsOf(h);
  if (!c.Complete()) {
    problem = "it has no OBJECTID, PARENTID, OBJECTTYPE and OBJECTNAME fields";
    return false;
  }
  // Next gives an empty span at the end and on a failure alike, so Error is asked after the loop
  // to tell them apart.
  for (auto record = reader.Next(); !record.empty(); record = reader.Next()) {
    if (record[0] == '*') continue;
    const auto flags = NullFlagsOf(h, record);
    const auto field = [&](std::size_t i) {
      return DecodeField(h.fields[i], h.codecs[i], record, flags);
    };
    ContainerObject o;
    const auto id = IntegerOf(field(*c.id));
    const auto parent = IntegerOf(field(*c.parent));
    // A row without both ids cannot be tied to a table, so it is passed over rather than failing
    // the container.
    if (!id || !parent) continue;
    o.id = *id;
    o.parent = *parent;
    o.type = Lower(Trimmed(field(*c.type).bytes));
    o.name = Trimmed(field(*c.name).bytes);
    objects.push_back(std::move(o));
  }
  if (reader.Error()) {
    problem = reader.Error()->number == TableCutShort ? "it is cut short"
                                                      : std::strerror(reader.Error()->hostError);
    return false;
  }
  return true;
}

// The long names of the table named `table` (its file name without extension) among the
// container's objects, one per field the table shows; empty with `problem` when they do not
// match the table's fields.
std::vector<std::string> NamesOf(const std::vector<ContainerObject>& objects,
                                 const std::string& table, const TableHeader& header,
                                 std::string& problem) {
  const ContainerObject* owner = nullptr;
  for (const ContainerObject& o : objects) {
    if (o.type == "table" && Lower(o.name) == table) owner = &o;
  }
  if (owner == nullptr) {
    problem = "it holds no table " + table;
    return {};
  }
  std::vector<std::string> names;
  for (const ContainerObject& o : objects) {
    if (o.type == "field" && o.parent == owner->id) names.push_back(o.name);
  }
  std::vector<std::string> result;
  std::size_t next = 0;
  for (const FieldInfo& f : header.fields) {
    // A system field keeps its own name and takes none from `names`, so the fields after it still
    // line up.
    if (f.system) {
      result.push_back(f.name);
      continue;
    }
    // A long name begins with the short one (up to its ten letters), in any case.
    if (next >= names.size() || names[next].empty() ||
        Lower(names[next]).substr(0, std::min<std::size_t>(f.name.size(), 9)) !=
            Lower(f.name).substr(0, std::min<std::size_t>(f.name.size(), 9))) {
      problem = "its fields of " + table + " do not match the table's";
      return {};
    }
    result.push_back(names[next++]);
  }
  // Names left over mean the container lists more fields than the table has, so the pairing by
  // position cannot be relied on.
  if (next != names.size()) {
    problem = "its fields of " + table + " do not match the table's";
    return {};
  }
  return result;
}

}  // namespace

LongFieldNames ReadLongFieldNames(host::HostIo& io, const std::string& tablePath,
                                  const TableHeader& header, DirectoryListings* listings) {
  LongFieldNames result;
  const std::string link = Trimmed(header.backlink);
  if (link.empty()) return result;
  const std::string linkName(FileName(link));
  const std::size_t point = linkName.rfind('.');
  const std::string missing = "its database container " + linkName + " is not beside it";
  // The test for npos comes first because substr throws when asked to start past the end.
  if (point == std::string::npos || Lower(linkName.substr(point)) != ".dbc") {
    result.problem = "its backlink " + linkName + " names no database container";
    return result;
  }
  // FindBeside wants a table's path: the container's stem beside this table.
  const std::string stem = std::string(Directory(tablePath)) + linkName.substr(0, point) + ".dbf";
  // For /data/orders.dbf with the backlink ..\db\Shop.DBC the stem is /data/Shop.dbf, and the
  // search is for that name with .dbc.
  const BesideFile beside = FindBeside(io, stem, ".dbc", listings);
  if (beside.error != 0) {
    result.problem =
        "cannot look for its database container " + linkName + ": " + std::strerror(beside.error);
    return result;
  }
  if (beside.path.empty()) {
    result.problem = missing;
    return result;
  }
  TableReader reader(io);
  ReaderOptions options;
  options.rules.allTypes = true;
  std::string problem;
  std::vector<ContainerObject> objects;
  if (auto error = reader.Open(beside.path, options)) {
    problem = error->number != 0 ? "it is not a table" : std::strerror(error->hostError);
  } else {
    // The result can be ignored: a false return has set `problem`, which is tested below.
    ReadObjects(reader, objects, problem);
  }
  reader.Close();
  result.container = beside.path;
  if (problem.empty()) {
    // /data/ORDERS.DBF gives orders, the form NamesOf compares with. A name without a point is
    // kept whole, since substr then gets npos.
    const std::string table(Lower(FileName(tablePath).substr(0, FileName(tablePath).rfind('.'))));
    result.names = NamesOf(objects, table, header, problem);
  }
  if (!problem.empty())
    result.problem = "its database container " + beside.path + " cannot be read: " + problem;
  return result;
}

}  // namespace korvelin::dbf
